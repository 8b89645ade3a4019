// The JPEG road through libjpeg directly: the exported files are those that
// ImageMagick writes for the same picture and options, byte for byte, and the
// decoded pixels those of ImageMagick's own decode.
#include <gtest/gtest.h>
#include <Magick++.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

extern "C" {
#include <jpeglib.h>
}

#include "color/ColorProfiles.h"
#include "color/ColorTransform.h"
#include "common/TestUtil.h"
#include "core/MemoryManager.h"
#include "io/Image.h"
#include "io/ImageMagickReader.h"
#include "io/JpegFixtures.h"
#include "io/JpegStream.h"

using namespace vusk;
namespace fs = std::filesystem;

namespace {

std::shared_ptr<ImageDataRGBf> noisyPicture(int w, int h, unsigned seed) {
    auto img = std::make_shared<ImageDataRGBf>(_Size<int>{w, h}, TOLVA_RGB);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-0.1f, 1.1f);  // out-of-range samples clamp
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float u = static_cast<float>(x) / static_cast<float>(w),
                        v = static_cast<float>(y) / static_cast<float>(h);
            img->at(x, y) = {0.8f * u + 0.1f * d(rng), v, (x / 7 + y / 5) % 2 ? 0.9f : d(rng)};
        }
    return img;
}

// What ImageMagick writes for the picture through its own coder: the same
// 8-bit sRGB samples, then the options and profile as an export gives them.
void writeThroughImageMagick(const ImageDataRGBf& image, const ExportParameters& p, const fs::path& path) {
    std::vector<PixelRGB<std::uint8_t>> srgb(static_cast<std::size_t>(image.width()) * image.height());
    ASSERT_TRUE(colorTransformIpp(image.data(), srgb.data(), TOLVA_RGB, SRGB, IMAGE_DATA_TYPE_RGB, image.size()));
    Magick::Image out(static_cast<std::size_t>(image.width()), static_cast<std::size_t>(image.height()), "RGB",
                      Magick::CharPixel, srgb.data());
    out.depth(8);
    if (p.format >= 1 && p.format <= 3) out.quality(static_cast<std::size_t>(p.quality));
    const auto density = static_cast<std::size_t>(std::max(p.resolution, 0));
    out.density(Magick::Geometry(density, density));
    out.resolutionUnits(p.resolutionUnits != 0 ? Magick::PixelsPerCentimeterResolution
                                               : Magick::PixelsPerInchResolution);
    out.type(Magick::TrueColorType);
    const void* profile = nullptr;
    const std::size_t size = getEmbeddedColorProfile(profile, SRGB);
    out.profile("ICC", Magick::Blob(profile, size));
    out.write(path.string());
}

// A JPEG made by libjpeg with the given layout.
struct Layout {
    int width, height;
    int components = 3;
    J_COLOR_SPACE stored = JCS_YCbCr;  // JCS_RGB stores RGB with an Adobe marker
    int lumaH = 2, lumaV = 2;          // the luminance sampling against 1x1 chroma
    bool progressive = false;
    int restartRows = 0;
    std::string icc{};  // written in APP2 markers when not empty
    int quality = 85;
};

struct LayoutCase {
    const char* name;
    Layout layout;
};

// The profile in APP2 markers as the format has them: numbered from 1, each
// with the count of markers.
std::vector<test::JpegMarker> iccMarkers(const std::string& icc) {
    constexpr std::size_t kChunk = 65519;
    std::vector<test::JpegMarker> markers;
    const std::size_t count = (icc.size() + kChunk - 1) / kChunk;
    for (std::size_t at = 0; at < icc.size(); at += kChunk) {
        std::string text("ICC_PROFILE", 12);
        text += static_cast<char>(at / kChunk + 1);
        text += static_cast<char>(count);
        text += icc.substr(at, kChunk);
        markers.push_back({JPEG_APP0 + 2, text});
    }
    return markers;
}

test::Bytes encodeLayout(const Layout& l) {
    const bool cmyk = l.stored == JCS_CMYK || l.stored == JCS_YCCK;
    const int components = cmyk ? 4 : l.components;
    test::Bytes samples = test::smoothPicture(l.width, l.height, cmyk ? 3 : components);
    if (cmyk) {
        test::Bytes four;
        for (std::size_t i = 0; i < samples.size(); i += 3) {
            four.insert(four.end(), samples.begin() + static_cast<std::ptrdiff_t>(i),
                        samples.begin() + static_cast<std::ptrdiff_t>(i + 3));
            four.push_back(static_cast<unsigned char>(i % 251));
        }
        samples = four;
    }
    const J_COLOR_SPACE input = components == 1 ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_RGB;
    return test::encodeJpeg(samples, l.width, l.height, components, input, l.quality, iccMarkers(l.icc),
                            [&](jpeg_compress_struct& c) {
                                if (components > 1) jpeg_set_colorspace(&c, l.stored);
                                c.comp_info[0].h_samp_factor = l.lumaH;
                                c.comp_info[0].v_samp_factor = l.lumaV;
                                c.restart_in_rows = l.restartRows;
                                if (l.progressive) jpeg_simple_progression(&c);
                            });
}

std::string carriedProfile(ImageDataColorProfileType type) {
    const void* data = nullptr;
    const std::size_t size = getEmbeddedColorProfile(data, type);
    return std::string(static_cast<const char*>(data), size);
}

// A profile of more than one marker; the readers take it as bytes.
std::string longProfile() {
    std::string icc = carriedProfile(ADOBE_RGB_1998);
    std::mt19937 rng(5);
    while (icc.size() < 70000) icc.push_back(static_cast<char>(rng() & 0xff));
    return icc;
}

struct Decoded {
    bool clean = false;
    JpegPicture picture;
    std::vector<std::uint8_t> samples;
    bool bandsInOrder = true;  // every band bandRows rows, but the last
};

Decoded readBands(const fs::path& path, int bandRows, int threads = 4) {
    Decoded d;
    std::mutex m;
    d.clean = readJpegBands(
        path.string(), bandRows, threads,
        [&](const JpegPicture& p) {
            d.picture = p;
            d.samples.assign(static_cast<std::size_t>(p.width) * p.height * (p.grey ? 1 : 3), 0);
            return true;
        },
        [&](int y0, int y1, const std::uint8_t* samples) {
            const std::size_t stride = static_cast<std::size_t>(d.picture.width) * (d.picture.grey ? 1 : 3);
            std::copy(samples, samples + stride * static_cast<std::size_t>(y1 - y0),
                      d.samples.begin() + static_cast<std::ptrdiff_t>(stride * static_cast<std::size_t>(y0)));
            std::lock_guard lock(m);
            if (y0 % bandRows != 0 || (y1 - y0 != bandRows && y1 != d.picture.height)) d.bandsInOrder = false;
        });
    return d;
}

// ImageMagick's decode as 8-bit samples (one channel of a grey picture).
std::vector<std::uint8_t> magickSamples(const fs::path& path, bool grey, std::string* icc) {
    Magick::Image img;
    img.read(path.string());
    std::vector<std::uint8_t> rgb(img.columns() * img.rows() * 3);
    img.write(0, 0, img.columns(), img.rows(), "RGB", Magick::CharPixel, rgb.data());
    const Magick::Blob profile = img.profile("ICC");
    *icc = std::string(static_cast<const char*>(profile.data()), profile.length());
    if (!grey) return rgb;
    std::vector<std::uint8_t> one(rgb.size() / 3);
    for (std::size_t i = 0; i < one.size(); ++i) one[i] = rgb[3 * i];
    return one;
}

std::vector<float> asFloats(const ImageDataRGBf& img) {
    const float* f = reinterpret_cast<const float*>(img.data());
    return std::vector<float>(f, f + static_cast<std::size_t>(img.width()) * img.height() * 3);
}

}  // namespace

TEST(JpegStreamTest, ExportsAreTheFilesImageMagickWrites) {
    test::TempDir dir;
    struct Case {
        const char* name;
        int width, height;
        double quality;
        int format = 1;
        int resolution = 0, units = 0;
    };
    // Around the coder's switches at 90 (full chroma from there, the fast DCT
    // up to there), odd sizes and single pixels, each density the JFIF header
    // holds; the quality is truncated; formats that take no quality and
    // qualities the coder replaces stay with ImageMagick and agree as well.
    const Case cases[] = {
        {"q50.jpg", 37, 23, 50},
        {"q89.jpg", 37, 23, 89},
        {"q90.jpg", 37, 23, 90},
        {"q92.jpg", 37, 23, 92},
        {"q100.jpg", 37, 23, 100},
        {"one.jpg", 1, 1, 92},
        {"one50.jpeg", 1, 1, 50, 2},
        {"tall.JPG", 17, 301, 60, 3},
        {"q92.9.jpg", 64, 48, 92.9},
        {"dpi.jpg", 64, 48, 92, 1, 300},
        {"dpcm.jpg", 64, 48, 75, 1, 118, 1},
        {"widest.jpg", 20, 20, 95, 1, 65535, 1},
        {"negative.jpg", 20, 20, 95, 1, -5},
        {"format0.jpg", 40, 30, 50, 0},
        {"unset.jpg", 40, 30, 0},
        {"lossless.jpg", 40, 30, 101},
        {"bands.jpg", 23, 150, 92},
    };
    unsigned seed = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto image = noisyPicture(c.width, c.height, ++seed);
        auto p = std::make_shared<ExportParameters>();
        p->path = (dir / c.name).string();
        p->format = c.format;
        p->quality = c.quality;
        p->resolution = c.resolution;
        p->resolutionUnits = c.units;
        p->colorProfile = SRGB;
        ASSERT_TRUE(ImageMagickReader::writeImageToFile(image, p));
        const fs::path reference = dir / (std::string("magick-") + c.name);
        writeThroughImageMagick(*image, *p, reference);
        const test::Bytes got = test::readBytes(p->path), want = test::readBytes(reference);
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got.size(), want.size());
        EXPECT_TRUE(got == want);
        // A picture handed over for good, its pages given back band by band, writes the same file.
        auto consumed = std::make_shared<ExportParameters>(*p);
        consumed->path = (dir / (std::string("consumed-") + c.name)).string();
        consumed->imageConsumed = true;
        ASSERT_TRUE(ImageMagickReader::writeImageToFile(noisyPicture(c.width, c.height, seed), consumed));
        EXPECT_TRUE(test::readBytes(consumed->path) == got);
    }
}

// A file that cannot be made or written is reported as ImageMagick reports it.
TEST(JpegStreamTest, UnwritableFilesAreReportedAsImageMagickReportsThem) {
    test::TempDir dir;
    fs::create_symlink("/dev/full", dir / "full.jpg");
    const auto image = noisyPicture(64, 48, 9);
    struct Case {
        const char* name;
        fs::path path;
    };
    for (const Case& c :
         {Case{"missing folder", dir / "no such folder" / "out.jpg"}, Case{"full disk", dir / "full.jpg"}}) {
        SCOPED_TRACE(c.name);
        // Format 0 takes no quality and is written by ImageMagick's coder.
        std::string reports[2];
        for (int format : {1, 0}) {
            auto p = std::make_shared<ExportParameters>();
            p->path = c.path.string();
            p->format = format;
            p->quality = 92;
            p->colorProfile = SRGB;
            try {
                ImageMagickReader::writeImageToFile(image, p);
                ADD_FAILURE() << "written, format " << format;
            } catch (const Magick::Error& e) {
                reports[format] = decoderMessage(e);
            }
        }
        EXPECT_FALSE(reports[1].empty());
        EXPECT_EQ(reports[1], reports[0]);
        EXPECT_NE(reports[1].find(c.path.filename().string()), std::string::npos) << reports[1];
    }
    EXPECT_FALSE(fs::exists(dir / "no such folder"));
}

// The encoder takes the bands in order and stops with the filling side.
TEST(JpegStreamTest, EncoderStopsWithTheBandsThatFeedIt) {
    test::TempDir dir;
    const int w = 19, h = 45;  // a short last band
    const test::Bytes picture = test::smoothPicture(w, h);
    JpegEncoding encoding;
    encoding.quality = 100;
    std::vector<int> starts;
    const auto copyRows = [&](int y0, int y1, std::uint8_t* rows) {
        starts.push_back(y0);
        std::copy(picture.begin() + static_cast<std::ptrdiff_t>(y0) * w * 3,
                  picture.begin() + static_cast<std::ptrdiff_t>(y1) * w * 3, rows);
        return true;
    };
    const fs::path whole = dir / "whole.jpg";
    ASSERT_EQ(writeJpegRgb(whole.string(), w, h, 8, encoding, copyRows), JpegWriteOutcome::Written);
    EXPECT_EQ(starts, (std::vector<int>{0, 8, 16, 24, 32, 40}));
    const test::Decoded back = test::decodeJpeg(test::readBytes(whole));
    ASSERT_EQ(back.width, w);
    ASSERT_EQ(back.height, h);
    int worst = 0;
    for (std::size_t i = 0; i < picture.size(); ++i) worst = std::max(worst, std::abs(back.samples[i] - picture[i]));
    EXPECT_LE(worst, 3);

    struct Case {
        const char* name;
        int failingBand;
        bool throws;
    };
    for (const Case& c :
         {Case{"first band refused", 0, false}, Case{"later band refused", 3, false}, Case{"band throws", 2, true}}) {
        SCOPED_TRACE(c.name);
        int band = 0;
        const auto fill = [&](int y0, int y1, std::uint8_t* rows) {
            if (band++ == c.failingBand) {
                if (c.throws) throw std::runtime_error("no rows");
                return false;
            }
            return copyRows(y0, y1, rows);
        };
        const fs::path path = dir / "stopped.jpg";
        if (c.throws)
            EXPECT_THROW(writeJpegRgb(path.string(), w, h, 8, encoding, fill), std::runtime_error);
        else
            EXPECT_EQ(writeJpegRgb(path.string(), w, h, 8, encoding, fill), JpegWriteOutcome::Stopped);
        EXPECT_EQ(band, c.failingBand + 1);
    }
    EXPECT_EQ(writeJpegRgb((dir / "none" / "x.jpg").string(), w, h, 8, encoding, copyRows),
              JpegWriteOutcome::NotOpened);
}

// The picture's coefficients, kept for the second pass of optimised tables,
// take the idle full-size block of the run instead of fresh memory.
TEST(JpegStreamTest, CoefficientsTakeTheIdleFullSizeBlock) {
    test::TempDir dir;
    const int w = 64, h = 48;
    const test::Bytes picture = test::smoothPicture(w, h);
    MemoryManager& pool = *MemoryManager::instance();
    pool.releaseIdleBlocks();
    const std::uint64_t fullSize = std::uint64_t{w} * h * sizeof(PixelRGB<float>);
    unsigned char* full = pool.allocate(fullSize);
    std::fill_n(full, fullSize, 0xA5);
    pool.free(full);
    const std::string before = pool.getStatus();
    JpegEncoding encoding;
    encoding.quality = 100;
    ASSERT_TRUE(encoding.optimizeCoding && encoding.fullChroma);
    const auto copyRows = [&](int y0, int y1, std::uint8_t* rows) {
        std::copy(picture.begin() + static_cast<std::ptrdiff_t>(y0) * w * 3,
                  picture.begin() + static_cast<std::ptrdiff_t>(y1) * w * 3, rows);
        return true;
    };
    ASSERT_EQ(writeJpegRgb((dir / "pooled.jpg").string(), w, h, 16, encoding, copyRows), JpegWriteOutcome::Written);
    EXPECT_EQ(pool.getStatus(), before);
    unsigned char* again = pool.allocate(fullSize);
    ASSERT_EQ(again, full);
    // Two bytes a sample at full chroma, from the start of the block.
    const std::ptrdiff_t coefficientBytes = std::ptrdiff_t{w} * h * 3 * 2;
    EXPECT_LT(std::count(again, again + coefficientBytes, 0xA5), coefficientBytes / 2);
    pool.free(again);
    const test::Decoded back = test::decodeJpeg(test::readBytes(dir / "pooled.jpg"));
    ASSERT_EQ(back.samples.size(), picture.size());
    int worst = 0;
    for (std::size_t i = 0; i < picture.size(); ++i) worst = std::max(worst, std::abs(back.samples[i] - picture[i]));
    EXPECT_LE(worst, 4);  // the rounding of quality 100 on this picture
}

TEST(JpegStreamTest, DecodedSamplesAndProfileAreImageMagicksOwn) {
    test::TempDir dir;
    const LayoutCase cases[] = {
        {"4:2:0", {53, 41}},
        {"4:2:2", {53, 41, 3, JCS_YCbCr, 2, 1}},
        {"4:4:4", {53, 41, 3, JCS_YCbCr, 1, 1}},
        {"4:4:0", {30, 33, 3, JCS_YCbCr, 1, 2}},
        {"progressive", {61, 37, 3, JCS_YCbCr, 2, 2, true}},
        {"restart markers", {40, 70, 3, JCS_YCbCr, 2, 2, false, 1}},
        {"stored as RGB", {37, 23, 3, JCS_RGB, 1, 1}},
        {"grey", {37, 23, 1, JCS_GRAYSCALE, 1, 1}},
        {"grey progressive", {37, 23, 1, JCS_GRAYSCALE, 1, 1, true}},
        {"single pixel", {1, 1}},
        {"with profile", {32, 32, 3, JCS_YCbCr, 2, 2, false, 0, carriedProfile(ADOBE_RGB_1998)}},
        {"long profile", {32, 20, 3, JCS_YCbCr, 2, 2, false, 0, longProfile()}},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir / "fixture.jpg";
        test::writeBytes(path, encodeLayout(c.layout));
        const Decoded got = readBands(path, 16);
        ASSERT_TRUE(got.clean);
        EXPECT_TRUE(got.bandsInOrder);
        EXPECT_EQ(got.picture.width, c.layout.width);
        EXPECT_EQ(got.picture.height, c.layout.height);
        EXPECT_EQ(got.picture.grey, c.layout.components == 1);
        std::string icc;
        EXPECT_TRUE(got.samples == magickSamples(path, got.picture.grey, &icc));
        EXPECT_EQ(got.picture.iccProfile.size(), c.layout.icc.size());
        EXPECT_TRUE(got.picture.iccProfile == icc);
        EXPECT_TRUE(got.picture.iccProfile == c.layout.icc);
    }
    // However few threads convert, every band arrives.
    const fs::path path = dir / "one thread.jpg";
    test::writeBytes(path, encodeLayout({45, 200}));
    std::string icc;
    const Decoded alone = readBands(path, 16, 1);
    ASSERT_TRUE(alone.clean);
    EXPECT_TRUE(alone.samples == magickSamples(path, false, &icc));
}

// What the decoder leaves to the full read, which reports and repairs.
TEST(JpegStreamTest, UnusualOrDamagedFilesAreLeftToTheFullRead) {
    test::TempDir dir;
    const test::Bytes good = encodeLayout({40, 40});
    test::Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() * 2 / 3));
    // Stray bytes before the start of the scan: libjpeg warns and goes on.
    test::Bytes stray = good;
    for (std::size_t i = 2; i + 1 < stray.size(); ++i)
        if (stray[i] == 0xFF && stray[i + 1] == 0xDA) {
            stray.insert(stray.begin() + static_cast<std::ptrdiff_t>(i), {0x12, 0x34});
            break;
        }
    struct Case {
        const char* name;
        test::Bytes bytes;
    };
    const Case cases[] = {
        {"CMYK", encodeLayout({24, 24, 4, JCS_CMYK, 1, 1})},
        {"YCCK", encodeLayout({24, 24, 4, JCS_YCCK, 1, 1})},
        {"truncated", cut},
        {"stray bytes", stray},
        {"empty", {}},
        {"not a JPEG", test::Bytes(200, 0x55)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir / "odd.jpg";
        test::writeBytes(path, c.bytes);
        EXPECT_FALSE(readBands(path, 16).clean);
    }
    EXPECT_FALSE(readBands(dir / "absent.jpg", 16).clean);
    const fs::path refused = dir / "refused.jpg";
    test::writeBytes(refused, good);
    EXPECT_FALSE(readJpegBands(
        refused.string(), 16, 2, [](const JpegPicture&) { return false; },
        [](int, int, const std::uint8_t*) { ADD_FAILURE() << "a band of a refused picture"; }));
}

// The header read gives the size the codec library reads from the same file,
// for every file the decoder would take; the rest is left to the codec
// library. The signature test takes exactly the files that start as JPEGs.
TEST(JpegStreamTest, HeaderIsTheCodecLibrarysAndOnlyJpegsStartAsOne) {
    test::TempDir dir;
    const test::Bytes good = encodeLayout({37, 21});
    // Cut inside the scan: the header is whole.
    const test::Bytes cut(good.begin(), good.end() - 20);
    struct Case {
        const char* name;
        test::Bytes bytes;
        bool header;  // libjpeg hands the header out
        bool starts;  // the file starts as a JPEG
    };
    const Case cases[] = {
        {"RGB", good, true, true},
        {"grey", encodeLayout({19, 33, 1, JCS_GRAYSCALE, 1, 1}), true, true},
        {"progressive", encodeLayout({40, 8, 3, JCS_YCbCr, 2, 2, true}), true, true},
        {"cut in the scan", cut, true, true},
        {"CMYK", encodeLayout({24, 24, 4, JCS_CMYK, 1, 1}), false, true},
        {"start of image only", {0xFF, 0xD8}, false, false},
        {"start of image, then no marker", {0xFF, 0xD8, 0x00, 0xFF, 0xE0}, false, false},
        {"empty", {}, false, false},
        {"not a JPEG", test::Bytes(200, 0x55), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir / "any.jpg";
        test::writeBytes(path, c.bytes);
        EXPECT_EQ(startsAsJpeg(path.string()), c.starts);
        {
            // The head one open reads tells the same.
            const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
            ASSERT_TRUE(file);
            EXPECT_EQ(startsAsJpeg(readJpegHead(file.get(), c.bytes.size())), c.starts);
        }
        const std::optional<JpegPicture> header = readJpegHeader(path.string());
        ASSERT_EQ(header.has_value(), c.header);
        if (!header) continue;
        Magick::Image pinged;
        pinged.ping(path.string());
        EXPECT_EQ(static_cast<std::size_t>(header->width), pinged.columns());
        EXPECT_EQ(static_cast<std::size_t>(header->height), pinged.rows());
    }
    EXPECT_FALSE(startsAsJpeg((dir / "absent.jpg").string()));
    EXPECT_FALSE(readJpegHeader((dir / "absent.jpg").string()).has_value());
}

// The image an upright JPEG opens as is the full read's, for every layout the
// decoder takes (and for those it leaves, which the full read takes).
TEST(JpegStreamTest, OpenedImageIsTheFullReadsImage) {
    test::TempDir dir;
    const LayoutCase cases[] = {
        {"4:2:0", {53, 41}},
        {"4:4:4 progressive", {53, 41, 3, JCS_YCbCr, 1, 1, true}},
        {"grey", {37, 23, 1, JCS_GRAYSCALE, 1, 1}},
        {"Adobe RGB profile", {32, 32, 3, JCS_YCbCr, 2, 1, false, 0, carriedProfile(ADOBE_RGB_1998)}},
        {"stored as RGB", {37, 23, 3, JCS_RGB, 1, 1}},
        {"CMYK", {24, 24, 4, JCS_CMYK, 1, 1}},
        {"single pixel", {1, 1}},  // a file shorter than ImageMagick's smallest JPEG
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir / "open.jpg";
        test::writeBytes(path, encodeLayout(c.layout));
        ImageMagickReader streamed, whole;
        testing::internal::CaptureStdout();
        const ImageReaderErrorCode a = streamed.openImage(path.string(), {0, 0});
        const ImageReaderErrorCode b = whole.openImage(path.string(), {c.layout.width, c.layout.height});
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(a, b);
        if (a != OK) continue;
        const auto pa = streamed.getOpenedImage()->imageData({0, 0}, {0, 0, 0, 0}, false);
        const auto pb = whole.getOpenedImage()->imageData({0, 0}, {0, 0, 0, 0}, false);
        ASSERT_TRUE(pa && pb);
        EXPECT_TRUE(asFloats(*pa) == asFloats(*pb));
    }
}

// Real photos: progressive, grey and a camera's baseline 4:2:0 picture.
TEST(JpegStreamTest, RealPhotosDecodeAsImageMagickDecodesThem) {
    for (const char* name : {"photos/immich_curie_portrait.jpg", "photos/immich_curie_portrait_orientation6.jpg",
                             "photos/oiio_tahoe-gps.jpg"}) {
        SCOPED_TRACE(name);
        VUSK_REQUIRE_TESTDATA(path, name);
        const Decoded got = readBands(path, 16);
        ASSERT_TRUE(got.clean);
        std::string icc;
        EXPECT_TRUE(got.samples == magickSamples(path, got.picture.grey, &icc));
        EXPECT_TRUE(got.picture.iccProfile == icc);
    }
}
