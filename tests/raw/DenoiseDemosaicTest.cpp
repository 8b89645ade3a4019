#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/DngWriter.h"
#include "common/TestUtil.h"
#include "filters/FilterBuffers.h"
#include "filters/HIFilterDenoise.h"
#include "frame/Log.h"
#include "frame/Profiler.h"
#include "frame/Settings.h"
#include "io/Image.h"
#include "io/ImageMetadata.h"
#include "profiles/LensCorrectionData.h"
#include "raw/DenoiseDemosaic.h"
#include "raw/DenoiseDemosaicSteps.h"
#include "raw/GreenEquilibrate.h"
#include "raw/XTransInterpolate.h"
#include "reader/ImageReader.h"

namespace vusk {
namespace {

using denoise_demosaic::forwardCurve;

constexpr int kW = 64, kH = 49;  // odd height: the last half row is shared

std::shared_ptr<ImageProcessingStatus> cancelledStatus() {
    return std::make_shared<ImageProcessingStatus>(std::make_shared<bool>(true));
}

// A flat grey-green Bayer mosaic (RGGB), with Gaussian noise when sigma > 0.
std::vector<float> flatMosaic(float sigma, int w = kW, int h = kH) {
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0.0f, sigma);
    std::vector<float> plane(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int c = (x & 1) + (y & 1);
            plane[y * w + x] = (c == 0   ? 0.2f
                                : c == 1 ? 0.3f
                                         : 0.25f) +
                               0.001f * x + (sigma > 0 ? noise(random) : 0.0f);
        }
    return plane;
}

double luma(const PixelRGB<float>& p) { return 0.299 * p.r + 0.587 * p.g + 0.114 * p.b; }

// Whether the tiled denoise of this build changes its planes at all.
bool denoiseChangesPlanes() {
    const std::vector<float> noisy = flatMosaic(0.05f, 32, 32);
    std::vector<float> out(noisy.size());
    const float* source = noisy.data();
    float* destination = out.data();
    denoiseWithHIFilter(&source, source, &destination, 1, 32, 32, 0.01f, nullptr, false);
    return out != noisy;
}

TEST(BayerDenoiseDemosaic, WithoutLumaDenoiseTheLumaIsThatOfTheUndenoisedDemosaic) {
    const float noiseLevel = 2.0f, s = 1.52f / noiseLevel;
    const std::vector<float> raw = flatMosaic(0.01f);
    std::vector<PixelRGB<float>> out(raw.size());
    CFABayerDenoiseAndInterpolate(raw.data(), out.data(), kW, kH, 0, 0, noiseLevel, nullptr, nullptr, false, nullptr,
                                  nullptr);
    // The reference: the demosaic of the transformed mosaic.
    std::vector<float> transformed(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) transformed[i] = forwardCurve(raw[i], s);
    std::vector<PixelRGB<float>> reference(raw.size());
    greenEquilibrate(transformed.data(), reference.data(), kW, kH, 0, 0, nullptr);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const PixelRGB<float> t(forwardCurve(out[i].r, s), forwardCurve(out[i].g, s), forwardCurve(out[i].b, s));
        ASSERT_NEAR(luma(t), luma(reference[i]), 2e-5) << i;
    }
}

TEST(BayerDenoiseDemosaic, ResidualNoiseFallsWellBelowThePlainDemosaic) {
    if (!denoiseChangesPlanes()) GTEST_SKIP() << "the tiled denoise of this build copies its planes";
    const std::vector<float> raw = flatMosaic(0.02f);
    std::vector<PixelRGB<float>> denoised(raw.size()), plain(raw.size());
    CFABayerDenoiseAndInterpolate(raw.data(), denoised.data(), kW, kH, 0, 0, 4.0f, nullptr, nullptr, true, nullptr,
                                  nullptr);
    greenEquilibrate(raw.data(), plain.data(), kW, kH, 0, 0, nullptr);
    const std::vector<float> clean = flatMosaic(0.0f);
    std::vector<PixelRGB<float>> truth(raw.size());
    greenEquilibrate(clean.data(), truth.data(), kW, kH, 0, 0, nullptr);
    double residualDenoised = 0, residualPlain = 0;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        residualDenoised += std::pow(denoised[i].g - truth[i].g, 2.0);
        residualPlain += std::pow(plain[i].g - truth[i].g, 2.0);
    }
    EXPECT_LT(residualDenoised, 0.5 * residualPlain);
}

TEST(BayerDenoiseDemosaic, OnlyALensRecordStartsAnEstimate) {
    const std::vector<float> raw = flatMosaic(0.01f);
    SarvikExifData exif;
    exif.cameraMultipliers[0] = 2.0f;
    for (const bool withRecord : {false, true}) {
        std::vector<PixelRGB<float>> out(raw.size());
        LensCorrectionData record;
        CFABayerDenoiseAndInterpolate(raw.data(), out.data(), kW, kH, 1, 0, 1.5f, nullptr, nullptr, true,
                                      withRecord ? &record : nullptr, withRecord ? &exif : nullptr);
        EXPECT_EQ(static_cast<bool>(record.autoDetected.ca), withRecord);
        for (const PixelRGB<float>& p : out) ASSERT_TRUE(std::isfinite(p.r + p.g + p.b));
    }
}

// Under the sanitizer build a plane left behind shows as a leak.
TEST(BayerDenoiseDemosaic, ACancelLeavesTheRecordAndFreesThePlanes) {
    const std::vector<float> raw = flatMosaic(0.01f);
    std::vector<PixelRGB<float>> out(raw.size());
    SarvikExifData exif;
    LensCorrectionData record;
    EXPECT_THROW(CFABayerDenoiseAndInterpolate(raw.data(), out.data(), kW, kH, 0, 0, 1.0f, nullptr, cancelledStatus(),
                                               true, &record, &exif),
                 ImageProcessingStatus::cancelException);
    EXPECT_FALSE(record.autoDetected.ca);
}

TEST(XTransDenoiseDemosaic, WorkingInTheCallersPlanesGivesTheSameResult) {
    // The in-place form reuses the raw plane once it is read: any overlap
    // read after a write, or a plane too short, shows as a differing pixel. Odd sizes leave a shared
    // last half row and column; noise level 0 and 2 with and without the luma
    // denoise cover both strengths.
    struct Case {
        int w, h;
        float level;
        bool luma;
    };
    const Case cases[] = {{60, 54, 0.0f, false}, {61, 55, 0.0f, true}, {67, 61, 2.0f, true}, {48, 48, 2.0f, false}};
    char pattern[6][6];
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) pattern[y][x] = static_cast<char>(test::kXTransTile[y][x]);
    for (const Case& c : cases) {
        const std::size_t n = static_cast<std::size_t>(c.w) * c.h;
        std::mt19937 random(c.w);
        std::uniform_real_distribution<float> value(0.05f, 0.9f);
        std::vector<float> raw(n);
        for (float& v : raw) v = value(random);
        SarvikExifData exif;
        std::vector<PixelRGB<float>> expected(n), actual(n);
        CFAXTransDenoiseAndInterpolate(raw.data(), expected.data(), c.w, c.h, pattern, c.level, nullptr, c.luma,
                                       nullptr, exif);
        std::vector<float> plane = raw;
        CFAXTransDenoiseAndInterpolateInPlace(plane.data(), actual.data(), c.w, c.h, pattern, c.level, nullptr, c.luma,
                                              nullptr, exif);
        EXPECT_EQ(0, std::memcmp(expected.data(), actual.data(), n * sizeof(PixelRGB<float>)))
            << c.w << "x" << c.h << " level " << c.level;
    }
}

// The X-Trans road written with every plane at full size, one step after
// the other: what the road in bands and in out's own memory must equal. The
// gains are 1 and no profile is given, so the separation matrix is identity.
std::vector<PixelRGB<float>> xtransWholePlanes(const std::vector<float>& raw, int w, int h, const char pattern[6][6],
                                               float level, bool lumaDenoise) {
    using namespace denoise_demosaic;
    const std::size_t n = static_cast<std::size_t>(w) * h;
    std::vector<PixelRGB<float>> out(n);
    interpolateXTrans(raw.data(), out.data(), w, h, pattern, 3);
    const int hw = w / 2, hh = h / 2;
    QuarterPlanes quarter(hw, hh);
    for (int y = 0; y < hh; ++y)
        for (int x = 0; x < hw; ++x) {
            const std::size_t i = static_cast<std::size_t>(2 * y) * w + 2 * x, q = static_cast<std::size_t>(y) * hw + x;
            quarter.source[0][q] = forwardCurve(out[i].r, 1.0f);
            quarter.source[1][q] = forwardCurve(out[i + 1].g, 1.0f);
            quarter.source[2][q] = forwardCurve(out[i + w].g, 1.0f);
            quarter.source[3][q] = forwardCurve(out[i + w + 1].b, 1.0f);
        }
    std::vector<float> L(n);
    for (std::size_t i = 0; i < n; ++i) L[i] = 0.299f * out[i].r + 0.587f * out[i].g + 0.114f * out[i].b;
    denoiseQuarterPlanes(quarter, level, nullptr);
    std::vector<float> mosaic(n);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::size_t q = static_cast<std::size_t>(std::min(y / 2, hh - 1)) * hw + std::min(x / 2, hw - 1);
            mosaic[static_cast<std::size_t>(y) * w + x] =
                inverseCurve(quarter.denoised[(x & 1) + 2 * (y & 1)][q], 1.0f);
        }
    greenEquilibrate(mosaic.data(), out.data(), w, h, 0, 0, nullptr);
    std::unique_ptr<FilterBuffer<float>> denoised;
    if (lumaDenoise && level > 0.0f) denoised = denoiseLuma(L.data(), w, h, level, nullptr);
    const float* L2 = denoised ? denoised->get() : L.data();
    for (std::size_t i = 0; i < n; ++i) {
        const float Y = L[i] + (L2[i] - L[i]) * 0.65f;
        out[i] = withLuma(out[i].r, out[i].g, out[i].b, Y);
    }
    return out;
}

TEST(XTransDenoiseDemosaic, EqualsTheRoadWithEveryPlaneAtFullSize) {
    // The road keeps its luma in the last third of out and the denoised
    // planes in its first two while out holds no picture, and demosaics in
    // bands of 128 rows: a luma row overwritten before it is read, a band
    // margin too small or a short last band shows as a differing pixel.
    // Heights cross one, two and three band edges; odd sizes share the last
    // half row and column.
    struct Case {
        int w, h;
        float level;
        bool luma;
    };
    const Case cases[] = {{37, 300, 0.0f, false}, {64, 257, 2.0f, true},  {61, 55, 2.0f, false},
                          {48, 129, 0.0f, true},  {26, 128, 1.0f, true},  {30, 385, 0.0f, false},
                          {33, 1001, 0.0f, true}, {24, 131, 0.0f, false}, {25, 9, 0.0f, false}};
    char pattern[6][6];
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) pattern[y][x] = static_cast<char>(test::kXTransTile[y][x]);
    for (const Case& c : cases) {
        const std::size_t n = static_cast<std::size_t>(c.w) * c.h;
        std::mt19937 random(c.h);
        std::uniform_real_distribution<float> value(0.05f, 0.9f);
        std::vector<float> raw(n);
        for (std::size_t i = 0; i < n; ++i) raw[i] = (i / c.w) % 40 < 20 ? value(random) : 0.4f + 0.01f * value(random);
        const std::vector<PixelRGB<float>> expected = xtransWholePlanes(raw, c.w, c.h, pattern, c.level, c.luma);
        std::vector<PixelRGB<float>> actual(n);
        std::vector<float> plane = raw;
        CFAXTransDenoiseAndInterpolateInPlace(plane.data(), actual.data(), c.w, c.h, pattern, c.level, nullptr, c.luma,
                                              nullptr, SarvikExifData{});
        // The plane in out's memory: at level 0 the luma and the half-size
        // samples share it too and its demosaic goes from the bottom up.
        std::vector<PixelRGB<float>> over(n);
        std::copy(raw.begin(), raw.end(), reinterpret_cast<float*>(over.data()));
        CFAXTransDenoiseAndInterpolateOverPlane(over.data(), c.w, c.h, pattern, c.level, nullptr, c.luma, nullptr,
                                                SarvikExifData{});
        std::size_t differing = 0, differingOver = 0;
        for (std::size_t i = 0; i < n; ++i) {
            differing += std::memcmp(&expected[i], &actual[i], sizeof(PixelRGB<float>)) != 0;
            differingOver += std::memcmp(&expected[i], &over[i], sizeof(PixelRGB<float>)) != 0;
        }
        EXPECT_EQ(differing, 0u) << c.w << "x" << c.h << " level " << c.level << " luma " << c.luma;
        EXPECT_EQ(differingOver, 0u) << "over the plane, " << c.w << "x" << c.h << " level " << c.level << " luma "
                                     << c.luma;
    }
}

TEST(GreenEquilibrateInBands, EveryRowEqualsTheWholePlaneDemosaic) {
    // The bands are filled with their margins from the whole plane and their
    // rows collected, or written straight into the picture: every row must be
    // that of one whole-plane call, and the bands must hand over every row
    // once, from the top. Planes below the
    // refinement size, odd band sizes, a last band of one row and all four
    // red positions.
    struct Case {
        int w, h, band, redX, redY;
    };
    const Case cases[] = {{40, 7, 8, 0, 0},   {33, 61, 8, 0, 0},    {64, 100, 16, 1, 0}, {31, 129, 32, 0, 1},
                          {50, 47, 13, 1, 1}, {24, 300, 128, 0, 0}, {17, 9, 2, 1, 1}};
    for (const Case& c : cases) {
        const std::size_t n = static_cast<std::size_t>(c.w) * c.h;
        std::mt19937 random(c.w + c.h);
        std::uniform_real_distribution<float> value(0.02f, 0.95f), small(0.0f, 0.004f);
        std::vector<float> raw(n);
        // Noisy rows and nearly flat ones, where the green balance acts.
        for (std::size_t i = 0; i < n; ++i)
            raw[i] = (i / c.w) % 24 < 12 ? value(random) : 0.3f + small(random) + 0.002f * ((i / c.w) & 1);
        std::vector<PixelRGB<float>> expected(n), actual(n);
        greenEquilibrate(raw.data(), expected.data(), c.w, c.h, c.redX, c.redY, nullptr);
        int next = 0;
        bool inOrder = true;
        denoise_demosaic::greenEquilibrateInBands(
            c.w, c.h, c.redX, c.redY, c.band,
            [&](float* rows, int y0, int y1) {
                std::copy(raw.begin() + static_cast<std::ptrdiff_t>(y0) * c.w,
                          raw.begin() + static_cast<std::ptrdiff_t>(y1) * c.w, rows);
            },
            [&](PixelRGB<float>* rows, int y0, int y1) {
                inOrder = inOrder && y0 == next && y1 > y0;
                next = y1;
                std::copy(rows, rows + static_cast<std::ptrdiff_t>(y1 - y0) * c.w,
                          actual.begin() + static_cast<std::ptrdiff_t>(y0) * c.w);
            },
            nullptr);
        EXPECT_TRUE(inOrder && next == c.h) << c.w << "x" << c.h << " band " << c.band;
        EXPECT_EQ(0, std::memcmp(expected.data(), actual.data(), n * sizeof(PixelRGB<float>)))
            << c.w << "x" << c.h << " band " << c.band << " red " << c.redX << "," << c.redY;
        // Straight into the picture, whose rows hold anything before: the same rows.
        std::vector<PixelRGB<float>> into(n, PixelRGB<float>{std::nanf(""), -1.0f, 7.0f});
        denoise_demosaic::greenEquilibrateBandsInto(
            c.w, c.h, c.redX, c.redY, c.band,
            [&](float* rows, int y0, int y1) {
                std::copy(raw.begin() + static_cast<std::ptrdiff_t>(y0) * c.w,
                          raw.begin() + static_cast<std::ptrdiff_t>(y1) * c.w, rows);
            },
            into.data(), nullptr);
        EXPECT_EQ(0, std::memcmp(expected.data(), into.data(), n * sizeof(PixelRGB<float>)))
            << "into the picture: " << c.w << "x" << c.h << " band " << c.band << " red " << c.redX << "," << c.redY;
    }
}

TEST(QuarterPlanesDenoise, LevelZeroPassesThePlanesBitForBitAndAPositiveLevelChangesThem) {
    // Strength 0 must keep every sample exactly (the transform there and
    // back would round), in the caller's planes as in its own; a positive
    // level still denoises. A level below 0 or NaN counts as none.
    if (!denoiseChangesPlanes()) GTEST_SKIP() << "the tiled denoise of this build leaves its planes as they are";
    struct Case {
        int hw, hh;
        float level;
        bool changes;
    };
    const Case cases[] = {
        {33, 25, 0.0f, false}, {40, 32, -1.0f, false}, {40, 32, std::nanf(""), false}, {40, 32, 4.0f, true}};
    for (const Case& c : cases) {
        denoise_demosaic::QuarterPlanes planes(c.hw, c.hh);
        std::mt19937 random(c.hw);
        std::normal_distribution<float> noise(0.4f, 0.08f);
        for (float* source : planes.source)
            for (std::size_t i = 0; i < planes.size(); ++i) source[i] = noise(random);
        for (float* denoised : planes.denoised) std::fill_n(denoised, planes.size(), std::nanf(""));
        denoise_demosaic::denoiseQuarterPlanes(planes, c.level, nullptr);
        bool same = true;
        for (int k = 0; k < 4; ++k)
            same = same && std::memcmp(planes.source[k], planes.denoised[k], planes.size() * sizeof(float)) == 0;
        EXPECT_EQ(c.changes, !same) << c.hw << "x" << c.hh << " level " << c.level;
    }
}

TEST(XTransDenoiseDemosaic, ACancelBeforeTheLensStageLogsNothingAndOneInItLogsOnce) {
    test::TempDir tmp;
    const std::string folder = tmp.path().string() + "/";
    setSetting<unsigned>("log_level", 0u);
    testing::internal::CaptureStdout();
    Profiler::Initialize(folder);
    char pattern[6][6];
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) pattern[y][x] = static_cast<char>(test::kXTransTile[y][x]);
    const std::vector<float> raw(48 * 48, 0.3f);
    std::vector<PixelRGB<float>> out(raw.size());
    SarvikExifData exif;
    LensCorrectionData record;
    EXPECT_THROW(CFAXTransDenoiseAndInterpolate(raw.data(), out.data(), 48, 48, pattern, 1.0f, cancelledStatus(), true,
                                                &record, exif),
                 ImageProcessingStatus::cancelException);
    const float gains[3] = {1, 1, 1};
    EXPECT_THROW(denoise_demosaic::startLensEstimate(out.data(), 48, 48, gains, exif, record, cancelledStatus(),
                                                     kXTransLensCancelComment),
                 ImageProcessingStatus::cancelException);
    UnInitLog();
    testing::internal::GetCapturedStdout();
    setSetting<unsigned>("log_level", 4u);
    std::ifstream file(tmp / "log_vusk.txt");
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::string comment = kXTransLensCancelComment;
    const std::size_t first = text.find(comment);
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(text.find(comment, first + 1), std::string::npos);
    EXPECT_FALSE(record.autoDetected.ca);
}

// The whole road: both open flags on a noisy Bayer and an X-Trans file.
TEST(DenoiseDemosaicRoad, OpeningWithBothFlagsGivesFiniteUprightImagesOfTheCropSize) {
    VUSK_REQUIRE_TESTDATA(photo, "photos/skimage_astronaut.png");
    auto picture = test::linearPhoto(photo.string(), 1020);
    ASSERT_TRUE(picture);
    // Sensor noise of a high-ISO shot.
    std::mt19937 random(3);
    std::normal_distribution<float> noise(0.0f, 0.02f);
    for (int y = 0; y < picture->height(); ++y)
        for (int x = 0; x < picture->width(); ++x) {
            PixelRGB<float>& p = picture->at(x, y);
            p = {std::clamp(p.r + noise(random), 0.0f, 1.0f), std::clamp(p.g + noise(random), 0.0f, 1.0f),
                 std::clamp(p.b + noise(random), 0.0f, 1.0f)};
        }
    test::TempDir dir;
    struct Case {
        test::CfaLayout layout;
        int orientation;
    };
    for (const Case& c : {Case{test::CfaLayout::RGGB, 6}, Case{test::CfaLayout::XTrans, 1}}) {
        test::DngOptions options;
        options.layout = c.layout;
        options.orientation = c.orientation;
        options.iso = 6400;
        options.cropMargin = 4;
        const std::string path = (dir / "noisy.dng").string();
        ASSERT_TRUE(test::writeDng(path, *picture, options));
        const ImageResult result = ImageReader::instance().open(
            path, {}, static_cast<ImageReaderOpenFlag>(RAW_RENDER_OPTION_A | RAW_RENDER_OPTION_B), nullptr);
        ASSERT_EQ(result.errorCode, OK);
        const auto image = result.image->imageData({}, {}, false);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->width(), picture->width() - 8);
        EXPECT_EQ(image->height(), picture->height() - 8);
        // Upright: close to the picture it was written from.
        double difference = 0;
        for (int y = 0; y < image->height(); ++y)
            for (int x = 0; x < image->width(); ++x) {
                const PixelRGB<float>& p = image->at(x, y);
                ASSERT_TRUE(std::isfinite(p.r) && std::isfinite(p.g) && std::isfinite(p.b)) << x << "," << y;
                const PixelRGB<float>& q = picture->at(x + 4, y + 4);
                difference += std::fabs(p.r - q.r) + std::fabs(p.g - q.g) + std::fabs(p.b - q.b);
            }
        EXPECT_LT(difference / (3.0 * image->width() * image->height()), 0.05) << static_cast<int>(c.layout);
    }
}

}  // namespace
}  // namespace vusk
