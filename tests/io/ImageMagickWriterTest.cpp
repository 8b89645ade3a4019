/*
 * Writes generated float pictures through the `ImageMagickReader` write functions and decodes the
 * resulting files with Magick++ to check samples, ICC profile and file options. Expected samples
 * come either from the clamp-and-scale formula applied to the input or from `colorTransformIpp`
 * run over the whole input buffer in one pass. Pixel values are fixed by a seed or a formula, so a
 * failure repeats. Refused or failed writes are judged by the return value, the captured output or
 * the absence of a file. The last test also changes the working directory of the process for the
 * length of one write.
 */
#include <gtest/gtest.h>
#include <Magick++.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <list>
#include <random>
#include <string>
#include <vector>

#include "color/ColorProfiles.h"
#include "color/ColorTransform.h"
#include "common/TestUtil.h"
#include "io/ImageMagickReader.h"

using namespace vusk;

namespace {

// The fixed seed gives the same pixels for the same arguments on every run. A range wider than 0
// to 1 yields samples that the writers have to clamp. The profile is only a label here: the
// numbers are drawn the same way whatever it is.
std::shared_ptr<ImageDataRGBf> randomImage(int w, int h, ImageDataColorProfileType profile, float lo = 0.0f,
                                           float hi = 1.0f, unsigned seed = 3) {
    auto img = std::make_shared<ImageDataRGBf>(_Size<int>{w, h}, profile);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(lo, hi);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img->at(x, y) = {d(rng), d(rng), d(rng)};
    return img;
}

// Returns interleaved RGB rows without padding, so pixel (x, y) starts at 3 * (y * columns + x).
// Magick++ scales to the requested type whatever depth the file had: a full 8-bit 255 arrives as
// 65535.
std::vector<std::uint16_t> samples16(Magick::Image& img) {
    std::vector<std::uint16_t> out(img.columns() * img.rows() * 3);
    img.write(0, 0, img.columns(), img.rows(), "RGB", Magick::ShortPixel, out.data());
    return out;
}

std::vector<std::uint8_t> samples8(Magick::Image& img) {
    std::vector<std::uint8_t> out(img.columns() * img.rows() * 3);
    img.write(0, 0, img.columns(), img.rows(), "RGB", Magick::CharPixel, out.data());
    return out;
}

// Magick++ throws when the file is missing or unreadable, which ends the calling test as a
// failure.
Magick::Image readBack(const std::string& path) {
    Magick::Image img;
    img.read(path);
    return img;
}

std::string blobBytes(const Magick::Blob& b) { return std::string(static_cast<const char*>(b.data()), b.length()); }

// The lookup returns the size and hands the data back through its first argument. Building the
// string with that size keeps the zero bytes a binary profile contains, so it can be compared
// whole with `blobBytes`.
std::string carriedProfile(ImageDataColorProfileType type) {
    const void* data = nullptr;
    const std::size_t size = getEmbeddedColorProfile(data, type);
    return std::string(static_cast<const char*>(data), size);
}

// Sets nothing but the path. A test that leaves other fields alone therefore also checks their
// defaults.
std::shared_ptr<ExportParameters> exportTo(const std::string& path) {
    auto p = std::make_shared<ExportParameters>();
    p->path = path;
    return p;
}

}  // namespace

// The overload that takes a bare path converts no colours and attaches no profile: the file holds
// the picture's own TolvaRGB samples, clamped and scaled to 16 bits.
TEST(ImageMagickWriterTest, PathWriterStoresClampedSixteenBitSamples) {
    test::TempDir dir;
    auto img = randomImage(13, 7, TOLVA_RGB, -0.5f, 1.5f);
    img->at(0, 0) = {1.0001f, 2.0f, -0.0001f};  // must not wrap to dark or bright
    const std::string path = (dir / "out16.tif").string();
    ASSERT_TRUE(ImageMagickReader::writeImageToFile(img, path));

    Magick::Image back = readBack(path);
    EXPECT_EQ(back.columns(), 13u);
    EXPECT_EQ(back.rows(), 7u);
    EXPECT_EQ(back.depth(), 16u);
    EXPECT_FALSE(back.profile("ICC").length());
    const auto s = samples16(back);
    // The comparison is exact, so it also fixes the rounding: the fraction is cut off. A sample of
    // 0.5 gives 32767.5 and must be stored as 32767, not 32768.
    for (int i = 0; i < 13 * 7; ++i) {
        const PixelRGB<float>& p = img->data()[i];
        EXPECT_EQ(s[3 * i], static_cast<std::uint16_t>(clampUnit(p.r) * 65535.0f)) << i;
        EXPECT_EQ(s[3 * i + 1], static_cast<std::uint16_t>(clampUnit(p.g) * 65535.0f)) << i;
        EXPECT_EQ(s[3 * i + 2], static_cast<std::uint16_t>(clampUnit(p.b) * 65535.0f)) << i;
    }
    // Without the clamp, 1.0001 * 65535 is about 65541, which cut to 16 bits would leave 5, almost
    // black.
    EXPECT_EQ(s[0], 65535);
    EXPECT_EQ(s[1], 65535);
    EXPECT_EQ(s[2], 0);
}

TEST(ImageMagickWriterTest, ExportToSrgbTakesTheDirectPathAndTagsSrgb) {
    test::TempDir dir;
    // Several bands of rows and a short last one, each pixel as one pass over
    // the whole buffer converts it.
    auto img = randomImage(21, 37, TOLVA_RGB, -0.1f, 1.2f);
    for (int depth : {8, 16}) {
        SCOPED_TRACE(depth);
        auto p = exportTo((dir / ("srgb" + std::to_string(depth) + ".tif")).string());
        p->bitDepth = depth;
        p->colorProfile = SRGB;
        ASSERT_TRUE(ImageMagickReader::writeImageToFile(img, p));
        Magick::Image back = readBack(p->path);
        EXPECT_EQ(back.depth(), static_cast<std::size_t>(depth));
        EXPECT_EQ(blobBytes(back.profile("ICC")), carriedProfile(SRGB));
        // The reference is converted straight to the depth of the file. Reducing a 16-bit result
        // to 8 bits could round differently, and `memcmp` forgives no difference.
        if (depth == 8) {
            std::vector<PixelRGB<unsigned char>> want(21 * 37);
            ASSERT_TRUE(colorTransformIpp(img->data(), want.data(), TOLVA_RGB, SRGB, IMAGE_DATA_TYPE_RGB, img->size()));
            const auto got = samples8(back);
            EXPECT_EQ(0, std::memcmp(got.data(), want.data(), got.size()));
        } else {
            std::vector<PixelRGB<unsigned short>> want(21 * 37);
            ASSERT_TRUE(colorTransformIpp(img->data(), want.data(), TOLVA_RGB, SRGB, IMAGE_DATA_TYPE_RGB, img->size()));
            const auto got = samples16(back);
            // The size counts samples, not bytes: 21 * 37 * 3 = 2331 samples are 4662 bytes.
            EXPECT_EQ(0, std::memcmp(got.data(), want.data(), got.size() * 2));
        }
    }
}

TEST(ImageMagickWriterTest, ExportToAnotherProfileConvertsClampsAndTags) {
    test::TempDir dir;
    auto img = randomImage(16, 4, SRGB);
    // Far above the unit range, so the converted pixel still has to be clamped; the last check
    // expects full scale for it.
    img->at(0, 0) = {3.0f, 3.0f, 3.0f};
    auto p = exportTo((dir / "adobe.tiff").string());
    p->bitDepth = 16;
    p->colorProfile = ADOBE_RGB_1998;
    ASSERT_TRUE(ImageMagickReader::writeImageToFile(img, p));
    Magick::Image back = readBack(p->path);
    EXPECT_EQ(blobBytes(back.profile("ICC")), carriedProfile(ADOBE_RGB_1998));

    // The reference stays in float and is clamped and truncated below, so the test expects the
    // writer to convert first and quantise afterwards. Clamping the input before the conversion
    // could give other values.
    ImageDataRGBf want(img->size(), ADOBE_RGB_1998);
    ASSERT_TRUE(colorTransformIpp(img->data(), want.data(), SRGB, ADOBE_RGB_1998, IMAGE_DATA_TYPE_RGB, img->size()));
    const auto got = samples16(back);
    for (int i = 0; i < 16 * 4; ++i) {
        const PixelRGB<float>& w = want.data()[i];
        EXPECT_EQ(got[3 * i], static_cast<std::uint16_t>(clampUnit(w.r) * 65535.0f)) << i;
        EXPECT_EQ(got[3 * i + 2], static_cast<std::uint16_t>(clampUnit(w.b) * 65535.0f)) << i;
    }
    EXPECT_EQ(got[0], 65535);
}

TEST(ImageMagickWriterTest, UnreadableProfileFileFallsBackToTolvaWithMatchingData) {
    test::TempDir dir;
    auto img = randomImage(8, 8, TOLVA_RGB);
    // A drawing is no profile file, whatever its name: it is not even read.
    const std::string drawing = (dir / "drawing.icc").string();
    // The stream is a temporary, closed at the end of this statement, so the drawing is complete
    // on disk before the writer is given its path.
    std::ofstream(drawing) << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"8\"></svg>\n";
    for (const std::string& profileFile : {(dir / "missing.icc").string(), drawing}) {
        SCOPED_TRACE(profileFile);
        auto p = exportTo((dir / "fallback.tif").string());
        p->useColorProfileFile = true;
        p->colorProfilePath = profileFile;
        // A requested profile file takes precedence over this field even when the file can't be
        // used: the result is TolvaRGB, not the sRGB named here.
        p->colorProfile = SRGB;  // would take the direct sRGB path without the file
        testing::internal::CaptureStdout();
        ASSERT_TRUE(ImageMagickReader::writeImageToFile(img, p));
        const std::string out = testing::internal::GetCapturedStdout();
        // Searching backwards from position 0 can match only at the very start, so a result of 0
        // means the output begins with this word. The spelling is the one the program prints.
        EXPECT_EQ(out.rfind("execiption", 0), 0u) << out;
        EXPECT_NE(out.find(" " + p->path + "\n"), std::string::npos) << out;

        Magick::Image back = readBack(p->path);
        EXPECT_EQ(blobBytes(back.profile("ICC")), carriedProfile(TOLVA_RGB));
        // Tagged TolvaRGB, so the samples are the TolvaRGB ones, not sRGB.
        const auto got = samples8(back);
        // The tolerance of just over one level accepts truncation and rounding alike: 0.5 * 255 =
        // 127.5 may be stored as 127 or 128.
        for (int i = 0; i < 64; ++i) EXPECT_NEAR(got[3 * i + 1], clampUnit(img->data()[i].g) * 255.0f, 1.01f) << i;
    }
}

TEST(ImageMagickWriterTest, ProfileFromARealFileIsAttached) {
    VUSK_REQUIRE_TESTDATA(icc, "icc/colord_AdobeRGB1998.icc");
    std::ifstream f(icc, std::ios::binary);
    // Stream buffer iterators copy raw bytes and skip no whitespace, which a byte-for-byte profile
    // comparison needs.
    const std::string bytes{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    test::TempDir dir;
    auto img = randomImage(8, 3, TOLVA_RGB);
    auto p = exportTo((dir / "filed.tif").string());
    p->useColorProfileFile = true;
    p->colorProfilePath = icc.string();
    ASSERT_TRUE(ImageMagickReader::writeImageToFile(img, p));
    Magick::Image back = readBack(p->path);
    EXPECT_EQ(blobBytes(back.profile("ICC")), bytes);
    // The expected pixels come from the built-in Adobe RGB conversion, while the writer works from
    // the profile file. The two routes may differ slightly, hence the 1.5 levels allowed below.
    ImageDataRGBf want(img->size(), ADOBE_RGB_1998);
    ASSERT_TRUE(
        colorTransformIpp(img->data(), want.data(), TOLVA_RGB, ADOBE_RGB_1998, IMAGE_DATA_TYPE_RGB, img->size()));
    const auto got = samples8(back);
    for (int i = 0; i < 24; ++i) EXPECT_NEAR(got[3 * i], clampUnit(want.data()[i].r) * 255.0f, 1.5f) << i;
}

TEST(ImageMagickWriterTest, OptionsCompressionQualityDensityAndOrientation) {
    test::TempDir dir;
    auto img = randomImage(4, 2, SRGB);
    // The compression code counts only with formats 7 and 8: 2 gives LZW, 1 gives RLE, 0 none. The
    // last row asks for 2 with format 1 and must come out uncompressed.
    const struct {
        const char* name;
        int format, compression;
        Magick::CompressionType want;
    } tiffs[] = {{"lzw.tif", 7, 2, Magick::LZWCompression},
                 {"rle.tif", 8, 1, Magick::RLECompression},
                 {"none.tif", 7, 0, Magick::NoCompression},
                 {"ignored.tif", 1, 2, Magick::NoCompression}};
    for (const auto& c : tiffs) {
        auto p = exportTo((dir / c.name).string());
        p->format = c.format;
        p->compression = c.compression;
        p->resolution = 300;
        // Unit 0 means per inch and 1 per centimetre. The value 300 is stored as given in either
        // unit, not converted.
        p->resolutionUnits = c.format == 7 ? 0 : 1;
        ASSERT_TRUE(ImageMagickReader::writeImageToFile(img, p));
        Magick::Image back = readBack(p->path);
        EXPECT_EQ(back.compressType(), c.want) << c.name;
        EXPECT_NEAR(back.xResolution(), 300.0, 0.5) << c.name;
        EXPECT_NEAR(back.yResolution(), 300.0, 0.5) << c.name;
        EXPECT_EQ(back.resolutionUnits(),
                  c.format == 7 ? Magick::PixelsPerInchResolution : Magick::PixelsPerCentimeterResolution)
            << c.name;
    }

    auto jpeg = exportTo((dir / "q.jpg").string());
    jpeg->format = 1;
    // The fraction is dropped, not rounded: 55.9 must read back as 55.
    jpeg->quality = 55.9;
    ASSERT_TRUE(ImageMagickReader::writeImageToFile(img, jpeg));
    EXPECT_EQ(readBack(jpeg->path).quality(), 55u);

    // Rotate 90 clockwise, then mirror left to right: a transpose.
    auto turned = exportTo((dir / "turned.tif").string());
    // In this 4 x 2 picture the turn moves input (3, 0) to (1, 3), and the mirror then moves it to
    // (0, 3), so output (x, y) holds input (y, x). Mirroring before turning would put it at (1, 0)
    // instead, so the order matters.
    turned->rotation = 90.0f;
    turned->flipHorizontal = true;
    ASSERT_TRUE(ImageMagickReader::writeImageToFile(img, turned));
    Magick::Image back = readBack(turned->path);
    ASSERT_EQ(back.columns(), 2u);
    ASSERT_EQ(back.rows(), 4u);
    const auto got = samples8(back);
    // sRGB into sRGB through Little CMS: within a level of the input.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 2; ++x) EXPECT_NEAR(got[3 * (y * 2 + x)], img->at(y, x).r * 255.0f, 1.01f) << x << "," << y;

    auto vflip = exportTo((dir / "vflip.tif").string());
    vflip->flipVertical = true;
    ASSERT_TRUE(ImageMagickReader::writeImageToFile(img, vflip));
    Magick::Image flipped = readBack(vflip->path);
    // The picture has two rows, so the first output pixel must be the first pixel of input row 1.
    EXPECT_NEAR(samples8(flipped)[0], img->at(0, 1).r * 255.0f, 1.01f);
}

TEST(ImageMagickWriterTest, ListWriterWritesEveryImageIntoOneFile) {
    test::TempDir dir;
    auto a = randomImage(6, 4, SRGB, -1.0f, 2.0f, 1);
    auto b = randomImage(6, 4, TOLVA_RGB, 0.0f, 1.0f, 2);
    // The pages differ in source profile, and one set of parameters covers both, so each page has
    // to be converted from its own profile. List order is page order.
    auto list = std::make_shared<std::list<ImageMagickReader::ImagePtr>>();
    list->push_back(a);
    list->push_back(b);
    auto p = exportTo((dir / "pages.tif").string());
    p->bitDepth = 16;
    p->colorProfile = SRGB;
    ASSERT_TRUE(ImageMagickReader::writeImageToFile(list, p));

    std::list<Magick::Image> pages;
    Magick::readImages(&pages, p->path);
    ASSERT_EQ(pages.size(), 2u);
    auto first = pages.begin();
    EXPECT_EQ(blobBytes(first->profile("ICC")), carriedProfile(SRGB));
    const auto s0 = samples16(*first);
    // This page is sRGB already, so its samples must pass through exactly, with only the clamp
    // applied to values between -1 and 2.
    for (int i = 0; i < 24; ++i) EXPECT_EQ(s0[3 * i], static_cast<std::uint16_t>(clampUnit(a->data()[i].r) * 65535.0f));
    // The TolvaRGB page is converted into the sRGB it is tagged with.
    std::vector<PixelRGB<float>> bSrgb(24);
    ASSERT_TRUE(colorTransformIpp(b->data(), bSrgb.data(), TOLVA_RGB, SRGB, IMAGE_DATA_TYPE_RGB, b->size()));
    const auto s1 = samples16(*std::next(first));
    for (int i = 0; i < 24; ++i) EXPECT_EQ(s1[3 * i + 1], static_cast<std::uint16_t>(bSrgb[i].g * 65535.0f)) << i;
}

TEST(ImageMagickWriterTest, HdrWriterAndEightBitCopy) {
    test::TempDir dir;
    auto img = randomImage(5, 3, LINEAR_SRGB);
    const std::string path = (dir / "linear.exr").string();
    ASSERT_TRUE(ImageMagickReader::writeHDRImageToFile(img, path));
    Magick::Image back = readBack(path);
    std::vector<float> f(5 * 3 * 3);
    back.write(0, 0, 5, 3, "RGB", Magick::FloatPixel, f.data());
    // The tolerance leaves room for half floats, whose steps just below 1.0 are about 0.0005.
    for (int i = 0; i < 15; ++i) EXPECT_NEAR(f[3 * i], img->data()[i].r, 1e-3f) << i;

    // The file is already written, so this change reaches only the 8-bit copy. The three values
    // cover the clamp at both ends and the truncation of 0.5 * 255 = 127.5 to 127.
    img->at(0, 0) = {1.7f, -0.3f, 0.5f};
    // `copyImageToRGB8` gets a bare pointer without a size, so the caller must provide width *
    // height * 3 bytes, here 45.
    std::vector<std::uint8_t> rgb8(5 * 3 * 3);
    copyImageToRGB8(img, rgb8.data());
    EXPECT_EQ(rgb8[0], 255);
    EXPECT_EQ(rgb8[1], 0);
    EXPECT_EQ(rgb8[2], 127);
}

// Both overloads must return false for a null picture instead of dereferencing it. A picture
// labelled `MASK_DATA` is refused later, at the colour conversion, with a message of its own.
TEST(ImageMagickWriterTest, MissingInputsAreRefused) {
    const std::string err = test::captureStderr([] {
        EXPECT_FALSE(ImageMagickReader::writeImageToFile(ImageMagickReader::ImagePtr(), "/tmp/never.tif"));
        EXPECT_FALSE(ImageMagickReader::writeImageToFile(ImageMagickReader::ImagePtr(), exportTo("/tmp/never.tif")));
    });
    EXPECT_NE(err.find(" Image is NULL!\n"), std::string::npos) << err;
    auto mask = randomImage(2, 2, MASK_DATA);
    auto p = exportTo("/tmp/never.tif");
    const std::string err2 = test::captureStderr([&] { EXPECT_FALSE(ImageMagickReader::writeImageToFile(mask, p)); });
    EXPECT_NE(err2.find(" Can't convert the image into the output profile\n"), std::string::npos) << err2;
}

// A grey picture keeps its RGB profile: stored with one channel, the file
// would lose it and the encoder's complaint must not fail the write either.
TEST(ImageMagickWriterTest, GreyPictureIsWrittenAsRgbWithItsProfile) {
    test::TempDir dir;
    // In sRGB already, so the written samples are exactly grey.
    auto grey = std::make_shared<ImageDataRGBf>(_Size<int>{8, 8}, SRGB);
    // Columns rise from 0.1 to 0.8 with all three channels equal, which is the kind of picture an
    // encoder may reduce to one channel.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) grey->at(x, y) = PixelRGB<float>(0.1f + 0.1f * x);
    struct Case {
        const char* file;
        int depth;
    };
    for (const Case& c : {Case{"grey8.png", 8}, Case{"grey16.png", 16}, Case{"grey8.tif", 8}}) {
        SCOPED_TRACE(c.file);
        auto p = exportTo((dir / c.file).string());
        p->bitDepth = c.depth;
        p->colorProfile = SRGB;
        // Whatever is printed during the write is captured and dropped. Only an exception, a false
        // result or a wrong file fails the test.
        testing::internal::CaptureStdout();
        bool written = false;
        EXPECT_NO_THROW(written = ImageMagickReader::writeImageToFile(grey, p));
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(written);
        Magick::Image back = readBack(p->path);
        EXPECT_EQ(blobBytes(back.profile("ICC")), carriedProfile(SRGB));
        EXPECT_NE(back.colorSpace(), Magick::GRAYColorspace);
        const auto s = samples16(back);
        EXPECT_EQ(s[3 * 5], s[3 * 5 + 1]);
        // Column 7 must be brighter than column 0, which rules out a flat picture that would
        // satisfy the equality check above.
        EXPECT_GT(s[3 * 7], s[0]);
    }
}

TEST(ImageMagickWriterTest, JpegExportIsEncodedAsItsBandsAreConverted) {
    test::TempDir dir;
    // Many bands of rows and a short last one; each row a level of its own,
    // so a row the encoder read before its band was converted shows.
    constexpr int kWidth = 24, kHeight = 601;
    auto img = std::make_shared<ImageDataRGBf>(_Size<int>{kWidth, kHeight}, TOLVA_RGB);
    // The levels run from 0.05 in row 0 to 0.95 in row 96 and start again at 0.05 in row 97.
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            img->at(x, y) = PixelRGB<float>(0.05f + 0.9f * static_cast<float>(y % 97) / 96.0f);
    std::vector<PixelRGB<unsigned char>> want(static_cast<std::size_t>(kWidth) * kHeight);
    ASSERT_TRUE(colorTransformIpp(img->data(), want.data(), TOLVA_RGB, SRGB, IMAGE_DATA_TYPE_RGB, img->size()));
    struct Case {
        const char* file;
        int depth;
        bool flipVertical;  // written from the filled cache, then turned
    };
    // The cases also cover an upper-case extension and a requested depth of 16. All are compared
    // at 8 bits with the same reference.
    for (const Case& c :
         {Case{"streamed.jpg", 8, false}, Case{"streamed16.JPEG", 16, false}, Case{"flipped.jpg", 8, true}}) {
        SCOPED_TRACE(c.file);
        auto p = exportTo((dir / c.file).string());
        p->bitDepth = c.depth;
        // The highest quality keeps the JPEG loss small enough for the tolerance of two levels
        // below.
        p->quality = 100;
        p->colorProfile = SRGB;
        p->flipVertical = c.flipVertical;
        ASSERT_TRUE(ImageMagickReader::writeImageToFile(img, p));
        Magick::Image back = readBack(p->path);
        ASSERT_EQ(back.columns(), static_cast<std::size_t>(kWidth));
        ASSERT_EQ(back.rows(), static_cast<std::size_t>(kHeight));
        EXPECT_EQ(blobBytes(back.profile("ICC")), carriedProfile(SRGB));
        const auto got = samples8(back);
        for (int y = 0; y < kHeight; ++y) {
            // In the flipped file, row 0 comes from source row 600. One pixel in the middle column
            // stands for its row, since a row has a single level.
            const int source = c.flipVertical ? kHeight - 1 - y : y;
            const std::size_t at = (static_cast<std::size_t>(y) * kWidth + kWidth / 2) * 3;
            ASSERT_NEAR(got[at], want[static_cast<std::size_t>(source) * kWidth + kWidth / 2].r, 2) << "row " << y;
        }
    }

    // An encoder that cannot open its file fails the write; the conversion
    // beside it ends too.
    auto missing = exportTo((dir / "no such folder" / "out.jpg").string());
    missing->colorProfile = SRGB;
    bool written = true;
    // Failure may arrive as a false result or as an exception, and both are accepted. Starting
    // from true means that only one of these two outcomes can clear the flag.
    try {
        written = ImageMagickReader::writeImageToFile(img, missing);
    } catch (const std::exception&) {
        written = false;
    }
    EXPECT_FALSE(written);
    EXPECT_FALSE(std::filesystem::exists(missing->path));
}

// The conversion has to fail before anything appears at the target path, so a refused export
// leaves no partial file behind.
TEST(ImageMagickWriterTest, FailedConversionWritesNothing) {
    test::TempDir dir;
    auto p = exportTo((dir / "never.png").string());
    p->colorProfile = static_cast<ImageDataColorProfileType>(99);  // no profile of that kind
    const auto image = randomImage(4, 4, TOLVA_RGB);
    const std::string err = test::captureStderr([&] { EXPECT_FALSE(ImageMagickReader::writeImageToFile(image, p)); });
    EXPECT_NE(err.find("Can't convert the image into the output profile"), std::string::npos) << err;
    EXPECT_FALSE(std::filesystem::exists(p->path));
}

// A relative name that looks like "coder:file" is still the file's name.
TEST(ImageMagickWriterTest, RelativeNamesAreNeverCoderPrefixes) {
    test::TempDir dir;
    // The working directory belongs to the whole process, so it is restored before the
    // expectations run. The two existence checks use relative names and must therefore be made,
    // and their results kept, while the temporary folder is still current.
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    const bool written = ImageMagickReader::writeImageToFile(randomImage(4, 4, TOLVA_RGB), "tif:out.png");
    const bool asNamed = std::filesystem::exists("tif:out.png"), asPrefix = std::filesystem::exists("out.png");
    std::filesystem::current_path(before);
    EXPECT_TRUE(written);
    EXPECT_TRUE(asNamed);
    EXPECT_FALSE(asPrefix);
    // The extension decides the format, not the leading "tif:". The folder in front of the name
    // keeps Magick++ from taking that part as a coder when reading.
    EXPECT_EQ(readBack((dir / "tif:out.png").string()).magick(), "PNG");
}
