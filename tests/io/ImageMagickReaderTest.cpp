/*
 * Checks the path from an image file to upright float pixels in the working colour space, and back
 * to a file. Helpers write small files with known pixels, orientation tags and profiles; the tests
 * open them with ImageMagickReader and compare the result with a reference computed separately
 * from the same samples. Covered are sizes, grey and linear input, embedded profiles, metadata and
 * failures. The last tests compare the band-wise and row-wise reads with whole-image conversion
 * and watch the codec's resource accounts.
 */
#include <gtest/gtest.h>
#include <Magick++.h>
#include <lcms2.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "color/ColorProfiles.h"
#include "color/ColorTransform.h"
#include "common/TestUtil.h"
#include "io/Image.h"
#include "io/ImageMagickReader.h"
#include "io/ImageMetadata.h"
#include "io/MetadataFiles.h"

using namespace vusk;

namespace {

using Rgb8 = PixelRGB<unsigned char>;

// The four colours lie far apart, so neither JPEG loss nor the colour conversion can make one pass
// for another.
const Rgb8 kTopLeft{230, 20, 20}, kTopRight{20, 200, 20}, kBottomLeft{20, 20, 220}, kBottomRight{240, 240, 240};

// An upright picture with a distinct colour in each quadrant.
Magick::Image quadrants(int w, int h) {
    // The Image constructor takes its own copy of the samples, so this buffer may go away on
    // return.
    std::vector<Rgb8> px(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            px[static_cast<std::size_t>(y) * w + x] =
                y < h / 2 ? (x < w / 2 ? kTopLeft : kTopRight) : (x < w / 2 ? kBottomLeft : kBottomRight);
    // CharPixel and the map RGB describe the buffer as packed 8-bit triples, which is how Rgb8
    // lies in memory.
    return Magick::Image(static_cast<std::size_t>(w), static_cast<std::size_t>(h), "RGB", Magick::CharPixel, px.data());
}

// How a camera holding the picture in orientation o stores it: the inverse
// of what turns it upright.
void storeAs(Magick::Image& img, int orientation) {
    // Orientation 6 is shown by a clockwise turn of 90 degrees, so the stored picture is turned by
    // 270; 8 is the reverse. The mirrored forms 2, 4, 5 and 7 are their own inverses. From 5 to 8
    // the stored width and height are swapped. Orientation 1 falls to the default and changes
    // nothing.
    switch (orientation) {
        case 2: img.flop(); break;
        case 3: img.rotate(180); break;
        case 4: img.flip(); break;
        case 5: img.transpose(); break;
        case 6: img.rotate(270); break;
        case 7: img.transverse(); break;
        case 8: img.rotate(90); break;
        default: break;
    }
}

std::string writeOriented(const test::TempDir& dir, int orientation, int w, int h) {
    Magick::Image img = quadrants(w, h);
    storeAs(img, orientation);
    // High quality keeps the JPEG error well below the tolerance of the colour checks.
    img.quality(100);
    std::string name = "o";
    name += std::to_string(orientation);
    name += ".jpg";
    const std::string path = (dir / name).string();
    img.write(path);
    // The tag goes in after the write, since the file has to exist first. It describes the turned
    // pixels without changing them.
    test::addMetadata(path, {{"Exif.Image.Orientation", std::to_string(orientation)}});
    return path;
}

// Opens a file with a fresh reader, which is expected to succeed. The output is captured so that a
// failure can quote it. GoogleTest allows one capture of stdout at a time, so callers must not
// have one running; capturing stderr around this call is fine.
std::shared_ptr<Image> open(const std::string& path, _Size<int> size = {0, 0}) {
    ImageMagickReader reader;
    testing::internal::CaptureStdout();
    const ImageReaderErrorCode code = reader.openImage(path, size);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, OK) << path << ": " << out;
    // The shared pointer keeps the image alive after the local reader is gone. After a failure it
    // is null, because this reader had no earlier image.
    return reader.getOpenedImage();
}

std::shared_ptr<const ImageDataRGBf> pixels(const std::shared_ptr<Image>& image) {
    return image ? image->imageData({0, 0}, {0, 0, 0, 0}, false) : nullptr;
}

// The samples as ImageMagick decodes them, as floats 0..1.
std::vector<float> decoded(const std::string& path) {
    // Serves as the reference: it applies neither the orientation tag nor the embedded profile.
    // Asking for the map RGB gives three samples per pixel for grey files as well.
    Magick::Image img;
    img.read(path);
    std::vector<std::uint16_t> s(img.columns() * img.rows() * 3);
    img.write(0, 0, img.columns(), img.rows(), "RGB", Magick::ShortPixel, s.data());
    std::vector<float> out(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) out[i] = s[i] / 65535.0f;
    return out;
}

std::vector<float> convert(const std::vector<float>& in, _Size<int> size, ImageDataColorProfileType from,
                           ImageDataColorProfileType to) {
    std::vector<float> out(in.size());
    // The number of floats in the input must be width * height * 3 for the given size, since the
    // transform is told the size and not the buffer length.
    EXPECT_TRUE(colorTransformIpp(in.data(), out.data(), from, to, IMAGE_DATA_TYPE_RGB, size));
    return out;
}

std::vector<float> asFloats(const ImageDataRGBf& img) {
    // Relies on a pixel being three packed floats in the order r, g, b and on rows following each
    // other without padding. The values are copied, so the image may be released afterwards.
    const float* f = reinterpret_cast<const float*>(img.data());
    return std::vector<float>(f, f + static_cast<std::size_t>(img.width()) * img.height() * 3);
}

// Largest absolute difference between two sample lists. Unequal lengths are recorded as a failure,
// and the common part is still compared without reading past either end. Two empty lists give 0,
// so callers check first that there is an image.
double maxDifference(const std::vector<float>& a, const std::vector<float>& b) {
    EXPECT_EQ(a.size(), b.size());
    double m = 0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) m = std::max(m, std::fabs(double(a[i]) - b[i]));
    return m;
}

// A 16-bit TIFF with the given samples and, optionally, an ICC profile.
std::string writeTiff16(const std::string& path, int w, int h, const std::vector<std::uint16_t>& samples,
                        const std::string& icc = {}) {
    Magick::Image img(static_cast<std::size_t>(w), static_cast<std::size_t>(h), "RGB", Magick::ShortPixel,
                      samples.data());
    // Sets the depth of the file's samples, so the 16-bit values are not cut down to 8 bits on
    // writing.
    img.depth(16);
    // An empty profile leaves the file untagged, which is how the tests reach the reader's assumed
    // profile.
    if (!icc.empty()) img.profile("ICC", Magick::Blob(icc.data(), icc.size()));
    img.write(path);
    return path;
}

// Red rises over the full range, green falls from 65535 to 25535 and blue jumps about, so
// neighbouring pixels differ clearly. n must be at least 2 because of the division by n - 1.
std::vector<std::uint16_t> rampSamples(int n) {
    std::vector<std::uint16_t> s(static_cast<std::size_t>(n) * 3);
    for (int i = 0; i < n; ++i) {
        s[3 * i] = static_cast<std::uint16_t>(i * 65535 / (n - 1));
        s[3 * i + 1] = static_cast<std::uint16_t>(65535 - i * 40000 / (n - 1));
        s[3 * i + 2] = static_cast<std::uint16_t>((i * 7919) % 65536);
    }
    return s;
}

std::string carried(ImageDataColorProfileType type) {
    const void* data = nullptr;
    // The call points data at the profile and returns its size. The string is built with that size
    // because a profile contains zero bytes.
    const std::size_t size = getEmbeddedColorProfile(data, type);
    return std::string(static_cast<const char*>(data), size);
}

}  // namespace

// The picture is wider than high, so for orientations 5 to 8 a missing turn already shows in the
// size. The quadrant colours then tell mirrored results from turned ones of the same size.
TEST(ImageMagickReaderTest, EveryOrientationOpensUpright) {
    test::TempDir dir;
    const int w = 64, h = 32;
    const auto srgb = [](Rgb8 c) { return std::vector<float>{c.r / 255.0f, c.g / 255.0f, c.b / 255.0f}; };
    for (int o = 1; o <= 8; ++o) {
        SCOPED_TRACE(o);
        const auto img = pixels(open(writeOriented(dir, o, w, h)));
        ASSERT_TRUE(img);
        ASSERT_EQ(img->width(), w);
        ASSERT_EQ(img->height(), h);
        EXPECT_EQ(img->colorProfileType(), TOLVA_RGB);
        // The opened pixels are in the working space; they are converted back to sRGB so they can
        // be compared with the colours that were written.
        const auto shown = convert(asFloats(*img), img->size(), TOLVA_RGB, SRGB);
        // The probes sit at the centres of the quadrants, for example (16, 8) and (48, 8), away
        // from the edges that JPEG blurs.
        const struct {
            int x, y;
            Rgb8 want;
        } probes[] = {{w / 4, h / 4, kTopLeft},
                      {3 * w / 4, h / 4, kTopRight},
                      {w / 4, 3 * h / 4, kBottomLeft},
                      {3 * w / 4, 3 * h / 4, kBottomRight}};
        for (const auto& p : probes) {
            const std::size_t i = 3 * (static_cast<std::size_t>(p.y) * w + p.x);
            const auto want = srgb(p.want);
            // The tolerance of 0.03 is about 7.6 levels of 8 bits, much less than the distance
            // between the quadrant colours.
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(shown[i + c], want[c], 0.03) << p.x << "," << p.y << " ch " << c;
        }
    }
}

TEST(ImageMagickReaderTest, RequestedSizesApplyBeforeTheOrientation) {
    test::TempDir dir;
    const std::string upright = writeOriented(dir, 1, 400, 300);
    // A side of -1 follows from the other one by the aspect ratio: height 50 gives 400 * 50 / 300
    // = 66.7, cut to 66. Two zeros or two -1 keep the stored size. Two positive sides are taken as
    // they are, so 10 x 10 distorts the picture.
    const struct {
        _Size<int> size;
        int w, h;
    } cases[] = {{{-1, 50}, 66, 50}, {{80, -1}, 80, 60},   {{0, 0}, 400, 300},
                 {{10, 10}, 10, 10}, {{-1, -1}, 400, 300}, {{400, 300}, 400, 300}};
    for (const auto& c : cases) {
        const auto img = pixels(open(upright, c.size));
        ASSERT_TRUE(img);
        EXPECT_EQ(img->width(), c.w) << c.size.width << "x" << c.size.height;
        EXPECT_EQ(img->height(), c.h) << c.size.width << "x" << c.size.height;
    }
    // Stored 400 x 300 (shown 300 x 400): scaled to 80 x 60, then turned.
    Magick::Image stored = quadrants(400, 300);
    // Written without storeAs, since only the sizes matter here: the stored 400 x 300 must be what
    // the request is measured against.
    stored.write((dir / "stored6.jpg").string());
    test::addMetadata((dir / "stored6.jpg").string(), {{"Exif.Image.Orientation", "6"}});
    const auto turned = pixels(open((dir / "stored6.jpg").string(), {80, -1}));
    ASSERT_TRUE(turned);
    EXPECT_EQ(turned->width(), 60);
    EXPECT_EQ(turned->height(), 80);

    ImageMagickReader reader;
    testing::internal::CaptureStdout();
    // A zero beside a negative side is neither full size nor a side to derive from, so both of
    // these requests are refused before any image is set.
    EXPECT_EQ(reader.openImage(upright, {0, -5}), INVALID_SIZE);
    EXPECT_EQ(reader.openImage(upright, {-1, 0}), INVALID_SIZE);
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(reader.getOpenedImage());
}

TEST(ImageMagickReaderTest, GreyFilesFillAllChannelsWithoutConversion) {
    test::TempDir dir;
    const int w = 7, h = 3;
    std::vector<std::uint16_t> grey(w * h);
    // The largest sample is 20 * 3000 + 17 = 60017, which fits in 16 bits.
    for (int i = 0; i < w * h; ++i) grey[i] = static_cast<std::uint16_t>(i * 3000 + 17);
    Magick::Image img(w, h, "I", Magick::ShortPixel, grey.data());
    img.depth(16);
    // Makes the file hold a single grey channel; this is what sends the reader down the path
    // without a colour transform.
    img.type(Magick::GrayscaleType);
    const std::string path = (dir / "grey.tif").string();
    img.write(path);
    const auto got = pixels(open(path));
    ASSERT_TRUE(got);
    for (int i = 0; i < w * h; ++i) {
        // The factor is 1/65535. The comparison is exact because grey samples are just scaled, and
        // a colour transform would change them.
        const float want = grey[i] * 1.5259022e-5f;
        EXPECT_EQ(got->data()[i].r, want) << i;
        EXPECT_EQ(got->data()[i].g, want) << i;
        EXPECT_EQ(got->data()[i].b, want) << i;
    }
}

TEST(ImageMagickReaderTest, InputProfileIsTheFilesOwnOrTheAssumedOneOfItsType) {
    test::TempDir dir;
    const int n = 33;
    const auto samples = rampSamples(n);
    std::vector<float> asFloat(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) asFloat[i] = samples[i] * 1.5259022e-5f;
    const _Size<int> size{n, 1};

    // A file without a profile is read as sRGB, and the same samples with an embedded profile are
    // read through that profile.
    const auto untagged = pixels(open(writeTiff16((dir / "plain.tif").string(), n, 1, samples)));
    const auto adobe = pixels(open(writeTiff16((dir / "adobe.tif").string(), n, 1, samples, carried(ADOBE_RGB_1998))));
    ASSERT_TRUE(untagged && adobe);
    EXPECT_LT(maxDifference(asFloats(*untagged), convert(asFloat, size, SRGB, TOLVA_RGB)), 2e-3);
    EXPECT_LT(maxDifference(asFloats(*adobe), convert(asFloat, size, ADOBE_RGB_1998, TOLVA_RGB)), 2e-3);
    // The lower bound matters as much as the upper ones: if the reader ignored the embedded
    // profile, both pictures would be equal.
    EXPECT_GT(maxDifference(asFloats(*adobe), asFloats(*untagged)), 0.05);

    // A profile that cannot describe RGB pixels is dropped for sRGB.
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    cmsHPROFILE grey = cmsCreateGrayProfile(cmsD50_xyY(), gamma);
    cmsUInt32Number bytes = 0;
    // The first call has no buffer and just reports the size needed; the second one below fills a
    // string of that size.
    cmsSaveProfileToMem(grey, nullptr, &bytes);
    std::string greyIcc(bytes, '\0');
    cmsSaveProfileToMem(grey, greyIcc.data(), &bytes);
    cmsCloseProfile(grey);
    cmsFreeToneCurve(gamma);
    const std::string greyTagged = writeTiff16((dir / "greyicc.tif").string(), n, 1, samples, greyIcc);
    // Makes sure the grey profile really went into the TIFF. Otherwise the file would count as
    // untagged and the fallback would not be tested.
    EXPECT_EQ(Magick::Image(greyTagged).profile("ICC").length(), greyIcc.size());
    std::shared_ptr<const ImageDataRGBf> retried;
    const std::string err = test::captureStderr([&] { retried = pixels(open(greyTagged)); });
    EXPECT_NE(err.find("Can't create transform!"), std::string::npos) << err;
    ASSERT_TRUE(retried);
    // The difference is exactly 0 because after the refusal the samples take the same sRGB
    // conversion as the untagged file.
    EXPECT_EQ(maxDifference(asFloats(*retried), asFloats(*untagged)), 0.0);
}

TEST(ImageMagickReaderTest, RadianceFilesWithoutProfileAreLinear) {
    test::TempDir dir;
    const int n = 9;
    std::vector<float> lin(n * 3);
    // The values run from 0.05 to 0.85 in steps of 0.1, a range where linear and sRGB readings lie
    // clearly apart.
    for (int i = 0; i < n * 3; ++i) lin[i] = 0.05f + 0.1f * (i % 9);
    Magick::Image img(n, 1, "RGB", Magick::FloatPixel, lin.data());
    const std::string path = (dir / "light.hdr").string();
    img.write(path);
    const auto got = pixels(open(path));
    ASSERT_TRUE(got);
    const auto stored = decoded(path);  // what the file holds after its own rounding
    EXPECT_LT(maxDifference(asFloats(*got), convert(stored, {n, 1}, LINEAR_SRGB, TOLVA_RGB)), 2e-3);
    // Shows that the two readings differ enough for the check above to decide between them.
    EXPECT_GT(maxDifference(asFloats(*got), convert(stored, {n, 1}, SRGB, TOLVA_RGB)), 0.05);
}

// Opens a JPEG, exports the pixels as sRGB and compares the two files as decoded. A drawn gradient
// takes the place of the photo when the test data is absent.
TEST(ImageMagickReaderTest, JpegRoundTripThroughTheWorkingSpace) {
    test::TempDir dir;
    std::string source;
    if (const auto real = test::testDataFile("photos/oiio_tahoe-gps.jpg"); !real.empty()) {
        source = real.string();
    } else {
        Magick::Image img(Magick::Geometry(96, 64), Magick::Color("white"));
        // The gradient takes its 96 x 64 size from the Geometry given above.
        img.read("gradient:orange-navy");
        source = (dir / "gradient.jpg").string();
        img.write(source);
    }
    const auto image = pixels(open(source));
    ASSERT_TRUE(image);
    auto params = std::make_shared<ExportParameters>();
    params->path = (dir / "back.jpg").string();
    params->format = 1;
    params->quality = 97;
    params->bitDepth = 8;
    params->colorProfile = SRGB;
    ASSERT_TRUE(ImageMagickReader::writeImageToFile(image, params));

    const auto before = decoded(source), after = decoded(params->path);
    // Must stop the test on a mismatch, because the loop below indexes both lists by the length of
    // the first.
    ASSERT_EQ(before.size(), after.size());
    double sum = 0;
    for (std::size_t i = 0; i < before.size(); ++i) sum += std::fabs(double(before[i]) - after[i]);
    // The mean is used and not the largest error, since compressing a JPEG again can shift single
    // samples much more.
    EXPECT_LT(sum / before.size() * 255.0, 1.5);  // mean error in 8-bit levels
}

TEST(ImageMagickReaderTest, SixteenBitTiffWriteAndRead) {
    test::TempDir dir;
    const int w = 19, h = 11;
    // The pixels are already marked as sRGB, the same space that the export asks for.
    auto img = std::make_shared<ImageDataRGBf>(_Size<int>{w, h}, SRGB);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img->at(x, y) = {x / float(w - 1), y / float(h - 1), (x * y % 13) / 12.0f};
    auto params = std::make_shared<ExportParameters>();
    params->path = (dir / "deep.tif").string();
    params->format = 7;
    params->compression = 2;
    params->bitDepth = 16;
    params->colorProfile = SRGB;
    ASSERT_TRUE(ImageMagickReader::writeImageToFile(img, params));

    const auto back = pixels(open(params->path));
    ASSERT_TRUE(back);
    // Comparing sizes first keeps the sample comparison below meaningful, as it runs over both
    // buffers in row order.
    ASSERT_EQ(back->size(), img->size());
    // Back from the working space, within the rounding of the transforms.
    EXPECT_LT(maxDifference(asFloats(*back), convert(asFloats(*img), img->size(), SRGB, TOLVA_RGB)), 2e-3);
}

TEST(ImageMagickReaderTest, RealSixteenBitTiffs) {
    VUSK_REQUIRE_TESTDATA(contig, "tiff16/flower-rgb-contig-16.tif");
    VUSK_REQUIRE_TESTDATA(planar, "tiff16/flower-rgb-planar-16.tif");
    VUSK_REQUIRE_TESTDATA(grey, "tiff16/flower-minisblack-16.tif");
    const auto a = pixels(open(contig.string())), b = pixels(open(planar.string())), g = pixels(open(grey.string()));
    ASSERT_TRUE(a && b && g);
    EXPECT_EQ(a->size(), (_Size<int>{73, 43}));
    // The two files hold the same picture, once with interleaved samples and once with separate
    // planes, so the layout must leave no trace in the pixels.
    EXPECT_EQ(maxDifference(asFloats(*a), asFloats(*b)), 0.0);
    EXPECT_LT(maxDifference(asFloats(*a), convert(decoded(contig.string()), a->size(), SRGB, TOLVA_RGB)), 2e-3);
    const auto raw = decoded(grey.string());
    for (int i = 0; i < 73 * 43; ++i) {
        // Grey samples reach the image scaled but not converted, so the decoded values are the
        // reference as they are.
        EXPECT_FLOAT_EQ(g->data()[i].r, raw[3 * i]) << i;
        EXPECT_EQ(g->data()[i].r, g->data()[i].b) << i;
    }
}

TEST(ImageMagickReaderTest, RealOrientationSixPhotoMatchesTheUprightOne) {
    VUSK_REQUIRE_TESTDATA(upright, "photos/immich_curie_portrait.jpg");
    VUSK_REQUIRE_TESTDATA(turned, "photos/immich_curie_portrait_orientation6.jpg");
    const auto a = pixels(open(upright.string())), b = pixels(open(turned.string()));
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->size(), (_Size<int>{840, 700}));
    ASSERT_EQ(b->size(), a->size());
    // One file is colour, the other grey: compare their brightness patterns.
    double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
    const std::size_t n = static_cast<std::size_t>(a->width()) * a->height();
    for (std::size_t i = 0; i < n; ++i) {
        const double x = a->data()[i].g, y = b->data()[i].g;
        sa += x, sb += y, saa += x * x, sbb += y * y, sab += x * y;
    }
    // Mean of the products minus the product of the means. Dividing by both spreads below gives
    // the correlation, which ignores a different brightness or contrast. It needs pictures that
    // are not uniformly flat, or the divisor would be 0.
    const double cov = sab / n - sa / n * sb / n;
    const double corr = cov / std::sqrt((saa / n - sa / n * sa / n) * (sbb / n - sb / n * sb / n));
    EXPECT_GT(corr, 0.9);
}

TEST(ImageMagickReaderTest, HeicOpensUprightOnce) {
    VUSK_REQUIRE_TESTDATA(example, "heic/libheif_example.heic");
    const auto a = pixels(open(example.string()));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->size(), (_Size<int>{1280, 854}));
    // Orientation 8 in EXIF; the decoder has turned it already.
    VUSK_REQUIRE_TESTDATA(phone, "heic/greyhounds-looking-for-a-table.heic");
    // Asking for height 400 gives width 300 because the size applies to the picture as decoded,
    // which is already upright. Applying the EXIF orientation once more would yield 400 x 300.
    const auto img = open(phone.string(), {-1, 400});
    ASSERT_TRUE(img);
    EXPECT_EQ(img->size(), (_Size<int>{300, 400}));
    EXPECT_TRUE(img->metadata()->cameraRecord.isApple);
}

TEST(ImageMagickReaderTest, MetadataAndFileKeysTravelWithTheImage) {
    test::TempDir dir;
    const std::string path = writeOriented(dir, 1, 16, 8);
    test::addMetadata(path, {{"Exif.Image.Make", "Maker"}, {"Exif.Photo.FNumber", "28/10"}});
    const auto img = open(path);
    ASSERT_TRUE(img);
    const auto meta = img->metadata();
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->cameraRecord.cameraName, "Maker");
    EXPECT_NEAR(meta->cameraRecord.fNumber, 2.8f, 1e-6f);
    // The key is the path, an underscore and the file size in bytes. The size is taken after the
    // tags were added, as the reader saw it, so a file whose length changes gets another key.
    EXPECT_EQ(meta->properties.get<std::string>("file_id"),
              path + "_" + std::to_string(std::filesystem::file_size(path)));
    // The hash is left out unless the settings ask for it, which a separate test below covers.
    EXPECT_FALSE(meta->properties.get_optional<std::string>("file_hash"));

    // A file without readable metadata still opens, with a default record.
    Magick::Image bmp = quadrants(8, 4);
    bmp.write((dir / "plain.bmp").string());
    const auto plain = open((dir / "plain.bmp").string());
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->metadata()->cameraRecord.fNumber, -1.0f);
    EXPECT_TRUE(plain->metadata()->properties.get_optional<std::string>("file_id"));
}

TEST(ImageMagickReaderTest, FailuresKeepThePreviousImage) {
    test::TempDir dir;
    ImageMagickReader reader;
    EXPECT_FALSE(reader.getOpenedImage());
    const std::string good = writeOriented(dir, 1, 16, 8);
    const std::string text = (dir / "broken.jpg").string();
    std::ofstream(text) << "no pixels here";
    // One capture spans all the calls below. The open helper cannot be used here, because it would
    // start a second capture.
    testing::internal::CaptureStdout();
    ASSERT_EQ(reader.openImage(good, {0, 0}), OK);
    const auto first = reader.getOpenedImage();
    // Content that no decoder recognises and a file that is not there are told apart by their
    // codes.
    EXPECT_EQ(reader.openImage(text, {0, 0}), UNSUPPORTED_FORMAT);
    EXPECT_EQ(reader.failureReason(), "unsupported file format");
    EXPECT_EQ(reader.openImage((dir / "missing.png").string(), {0, 0}), READ_FAILED);
    EXPECT_FALSE(reader.failureReason().empty());
    // The decoder's own messages go to the log file; the caller has the reason.
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "");
    // The very same object is still held: a failed open does not touch the result of the last good
    // one.
    EXPECT_EQ(reader.getOpenedImage(), first);
}

// The settings tree is read once per process, so the file that asks for the
// hash is given to a fresh run of this test program.
TEST(ImageMagickReaderDeathTest, FileHashWhenTheSettingsAskForIt) {
    // In this style the child process starts the program again and runs this test from its
    // beginning up to EXPECT_EXIT. It therefore creates its own directory and files and sets the
    // variable before its settings are read.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    test::TempDir dir;
    const std::string settingsFile = (dir / "settings.json").string();
    std::ofstream(settingsFile) << R"({"calculate_file_hash": true})";
    ::setenv("VUSK_SETTINGS_FILE", settingsFile.c_str(), 1);
    const std::string path = writeOriented(dir, 1, 16, 8);
    // The block runs in the child, whose failed expectations the parent would not see, so all
    // conditions are folded into the exit code. The hash must be 64 lower-case hexadecimal digits
    // and equal fileHash of the same path.
    EXPECT_EXIT(
        {
            ImageMagickReader reader;
            const bool opened = reader.openImage(path, {0, 0}) == OK;
            const auto hash =
                opened ? reader.getOpenedImage()->metadata()->properties.get_optional<std::string>("file_hash")
                       : boost::none;
            const bool good = hash && hash->size() == 64 && *hash == fileHash(path) &&
                              hash->find_first_not_of("0123456789abcdef") == std::string::npos;
            std::exit(good ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    ::unsetenv("VUSK_SETTINGS_FILE");
}

// The band-wise read gives exactly the conversion of the whole decoded image.
TEST(ImageMagickReaderTest, BandWiseReadEqualsTheWholeImageConversion) {
    test::TempDir dir;
    const int w = 53, h = 41;  // bands of 16 rows and a short last one
    // One ramp runs through all 2173 pixels and wraps at the row ends, so a row that is lost,
    // repeated or misplaced at a band edge changes the result.
    std::vector<std::uint16_t> samples = rampSamples(w * h);
    const std::string path = writeTiff16((dir / "ramp.tif").string(), w, h, samples);
    const auto got = pixels(open(path));
    ASSERT_TRUE(got);
    std::vector<float> expected(samples.size());
    const std::string in = carried(SRGB), out = carried(TOLVA_RGB);
    // Converts the 16-bit samples in a single call with the same two profiles; the bands of 16, 16
    // and 9 rows have to match it bit for bit.
    ASSERT_TRUE(colorTransformImageMagickToVusk(samples.data(), expected.data(), in.data(), in.size(), out.data(),
                                                out.size(), IMAGE_DATA_TYPE_RGB, {w, h}));
    EXPECT_EQ(maxDifference(asFloats(*got), expected), 0.0);
}

// An upright JPEG is decoded row by row without the codec's pixel cache; a
// requested size equal to the stored one takes the whole-image read. Both
// give the same pixels, also where the streamed read hands the file on
// (CMYK, damaged data), and the codec's memory accounts end where they began.
TEST(ImageMagickReaderTest, StreamedJpegReadEqualsTheWholeImageRead) {
    test::TempDir dir;
    const int w = 53, h = 41;  // bands of 16 rows and a short last one
    std::vector<unsigned char> rgb(static_cast<std::size_t>(w) * h * 3);
    // A row has 53 * 3 = 159 samples, so i / 159 is the row number and shifts the pattern by 11
    // from one row to the next.
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<unsigned char>((i * 37 + i / 159 * 11) % 256);
    auto write = [&](const std::string& name, const std::function<void(Magick::Image&)>& shape) {
        Magick::Image img(w, h, "RGB", Magick::CharPixel, rgb.data());
        img.quality(90);
        // The callback changes the image between its creation and the write, which is where a
        // profile or a colour type must be set to reach the file.
        shape(img);
        const std::string path = (dir / name).string();
        img.write(path);
        return path;
    };
    const std::string plain = write("plain.jpg", [](Magick::Image&) {});
    const std::string adobe = write("adobe.jpg", [](Magick::Image& img) {
        const std::string icc = carried(ADOBE_RGB_1998);
        img.profile("ICC", Magick::Blob(icc.data(), icc.size()));
    });
    const std::string grey = write("grey.jpg", [](Magick::Image& img) { img.type(Magick::GrayscaleType); });
    const std::string cmyk = write("cmyk.jpg", [](Magick::Image& img) { img.type(Magick::ColorSeparationType); });
    std::vector<char> bytes;
    {
        std::ifstream in(plain, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    const std::string cut = (dir / "cut.jpg").string();
    // Two thirds of the bytes keep the start of the file intact and break off in the pixel data,
    // so the file opens but cannot be decoded completely.
    std::ofstream(cut, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size() * 2 / 3));

    struct Case {
        const char* name;
        std::string path;
        bool damaged;
    };
    // Taken after the test files are written, when the images used for writing are destroyed, so
    // that only the readers can move the accounts.
    const MagickCore::MagickSizeType memoryBefore = MagickCore::GetMagickResource(MagickCore::MemoryResource);
    const MagickCore::MagickSizeType areaBefore = MagickCore::GetMagickResource(MagickCore::AreaResource);
    for (const Case& c : {Case{"sRGB", plain, false}, Case{"Adobe RGB", adobe, false}, Case{"grey", grey, false},
                          Case{"CMYK", cmyk, false}, Case{"truncated", cut, true}}) {
        // Both readers live for one pass of the loop, so their images are released before the
        // accounts are read again.
        ImageMagickReader streamed, whole;
        testing::internal::CaptureStdout();
        ASSERT_EQ(streamed.openImage(c.path, {0, 0}), OK) << c.name;
        ASSERT_EQ(whole.openImage(c.path, {w, h}), OK) << c.name;
        testing::internal::GetCapturedStdout();
        const auto a = pixels(streamed.getOpenedImage()), b = pixels(whole.getOpenedImage());
        ASSERT_TRUE(a && b) << c.name;
        EXPECT_EQ(maxDifference(asFloats(*a), asFloats(*b)), 0.0) << c.name;
        // A damaged file still opens with OK; the warning is how the caller learns that the
        // picture is incomplete.
        EXPECT_EQ(streamed.decoderWarning().empty(), !c.damaged) << c.name;
        EXPECT_EQ(streamed.getOpenedImage()->metadata()->properties.get<std::string>("file_id", ""),
                  whole.getOpenedImage()->metadata()->properties.get<std::string>("file_id", ""))
            << c.name;
    }
    EXPECT_EQ(MagickCore::GetMagickResource(MagickCore::MemoryResource), memoryBefore);
    EXPECT_EQ(MagickCore::GetMagickResource(MagickCore::AreaResource), areaBefore);

    // With memory used up, the codec maps its caches instead; that account
    // too ends where it began.
    const MagickCore::MagickSizeType memoryLimit = MagickCore::GetMagickResourceLimit(MagickCore::MemoryResource);
    ASSERT_EQ(MagickCore::SetMagickResourceLimit(MagickCore::MemoryResource, 1024), MagickCore::MagickTrue);
    const MagickCore::MagickSizeType mapBefore = MagickCore::GetMagickResource(MagickCore::MapResource);
    // Several rounds make a small amount left behind on each open add up.
    for (int i = 0; i < 3; ++i) {
        ImageMagickReader reader;
        testing::internal::CaptureStdout();
        // EXPECT and not ASSERT, so that a failure still reaches the line that restores the limit.
        EXPECT_EQ(reader.openImage(plain, {0, 0}), OK);
        testing::internal::GetCapturedStdout();
    }
    EXPECT_EQ(MagickCore::GetMagickResource(MagickCore::MapResource), mapBefore);
    MagickCore::SetMagickResourceLimit(MagickCore::MemoryResource, memoryLimit);
}
