// The cross-scale patch filter: its tables, level lists, resampling, the
// identities of its entry points, the refused scales and a real photo.
#include <gtest/gtest.h>

#include <Magick++.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "analysis/CrossScalePatchFilter.h"
#include "common/TestUtil.h"

using namespace vusk;

namespace {

// Four-float pixels a, r, g, b with a distinct alpha.
std::vector<float> argbPicture(int w, int h, bool grey) {
    std::vector<float> px(std::size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float* p = px.data() + (std::size_t(y) * w + x) * 4;
            const float v = 0.5f + 0.3f * std::sin(0.4f * x) * std::cos(0.3f * y) + ((x / 9 + y / 7) % 2 ? 0.1f : 0.0f);
            p[0] = 0.25f + 0.001f * x;
            p[1] = v;
            p[2] = grey ? v : 0.8f * v;
            p[3] = grey ? v : 1.0f - v;
        }
    return px;
}

}  // namespace

TEST(CrossScalePatchFilterTest, TablesAndTheClampedMatchWeight) {
    const float* window = patchWindow();
    EXPECT_FLOAT_EQ(window[8 * 17 + 8], 1.0f);
    EXPECT_NEAR(window[8 * 17 + 0], 0.0267656f, 1e-6f);
    EXPECT_NEAR(window[0], 0.000716f, 1e-6f);
    const float* weights = matchWeightTable();
    EXPECT_EQ(weights[0], 1.0f);
    EXPECT_NEAR(weights[1966], 0.83f, 1e-3f);  // x = 3
    EXPECT_NEAR(weights[65535], 0.0001f, 1e-7f);
    struct Case {
        float difference, weight;
    };
    for (const Case& c : {Case{0.0f, weights[0]}, Case{0.5f, weights[32767]}, Case{1.0f, weights[65534]},
                          Case{1.5f, weights[65535]}, Case{1e30f, weights[65535]}, Case{std::nanf(""), weights[65535]}})
        EXPECT_EQ(matchWeight(c.difference), c.weight) << c.difference;
}

TEST(CrossScalePatchFilterTest, LevelLists) {
    using Sizes = std::vector<std::pair<int, int>>;
    struct Case {
        int w, h;
        float scalePercent;
        Sizes sizes;
    };
    const Case cases[] = {
        {1000, 800, 80.0f,
         {{799, 639}, {639, 511}, {511, 409}, {409, 327}, {327, 262}, {262, 209}, {209, 167}, {167, 134}}},
        {4000, 3000, 50.0f, {{2000, 1500}, {1000, 750}, {500, 375}, {250, 187}, {125, 93}, {62, 46}}},
        {100, 100, 99.0f, {{98, 98}, {97, 97}, {96, 96}, {95, 95}, {94, 94}, {93, 93}, {92, 92}}},
        {40, 40, 75.0f, {}},
        {40, 40, 75.5f, {}},
        {640, 480, 100.0f, {}},
        {640, 480, 150.0f, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(fpbdLevelSizes(c.w, c.h, c.scalePercent), c.sizes) << c.w << " @ " << c.scalePercent;
}

TEST(CrossScalePatchFilterTest, AreaDownscaleAndBilinearSamples) {
    image_t src;
    src.width = 4;
    src.height = 2;
    src.data = {1, 2, 3, 4, 5, 6, 7, 8};
    const auto half = downscaleImageArea(src, 2, 1);
    ASSERT_EQ(half->data.size(), 2u);
    EXPECT_FLOAT_EQ(half->data[0], 3.5f);
    EXPECT_FLOAT_EQ(half->data[1], 5.5f);
    // Sample centres hit the samples; the border extrapolates half a sample.
    EXPECT_FLOAT_EQ(sampleImageBilinear(src, 0.125f, 0.25f), 1.0f);
    EXPECT_FLOAT_EQ(sampleImageBilinear(src, 0.375f, 0.75f), 6.0f);
    EXPECT_FLOAT_EQ(sampleImageBilinear(src, 0.0f, 0.25f), 0.5f);
}

TEST(CrossScalePatchFilterTest, GreyPlaneIdentitiesAndTheReportLine) {
    constexpr int w = 64, h = 48;
    std::vector<float> flat(w * h, 0.37f), out(w * h);
    testing::internal::CaptureStdout();
    fpbdGray(flat.data(), out.data(), w, h, 0.75f, 0.0f, 0.5f);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "fpbd gray:[64x48] amount:0.5 scale:0.75 smooth:0\n");
    for (float v : out) ASSERT_NEAR(v, 0.37f, 1e-6f) << "a constant plane stays constant";

    std::vector<float> varied(w * h);
    for (int i = 0; i < w * h; ++i) varied[i] = 0.5f + 0.4f * std::sin(0.37f * (i % w)) * std::cos(0.21f * (i / w));
    struct Case {
        const char* name;
        float scale, amount;
    };
    for (const Case& c : {Case{"scale 1 adds no level", 1.0f, 1.0f}, Case{"no level below 32", 0.4f, 1.0f},
                          Case{"scale above 1 is refused", 1.5f, 1.0f}}) {
        testing::internal::CaptureStdout();
        fpbdGray(varied.data(), out.data(), w, h, c.scale, 0.0f, c.amount);
        testing::internal::GetCapturedStdout();
        for (int i = 0; i < w * h; ++i) ASSERT_NEAR(out[i], varied[i], 1e-6f) << c.name;
    }
    // Amount 1 accepts every best level: the plane changes, stays in range.
    std::vector<float> inPlace = varied;
    testing::internal::CaptureStdout();
    fpbdGray(inPlace.data(), inPlace.data(), w, h, 0.75f, 0.0f, 1.0f);
    testing::internal::GetCapturedStdout();
    double change = 0.0;
    for (int i = 0; i < w * h; ++i) {
        ASSERT_TRUE(inPlace[i] >= 0.0f && inPlace[i] <= 1.0f) << i;
        change += std::fabs(inPlace[i] - varied[i]);
    }
    EXPECT_GT(change / (w * h), 1e-3);
    // Nothing for 0 pixels, but the line.
    std::vector<float> untouched(4, 9.0f);
    testing::internal::CaptureStdout();
    fpbdGray(varied.data(), untouched.data(), 0, 4, 0.75f, 0.0f, 1.0f);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "fpbd gray:[0x4] amount:1 scale:0.75 smooth:0\n");
    EXPECT_EQ(untouched, std::vector<float>(4, 9.0f));
}

TEST(CrossScalePatchFilterTest, ColourEntryPointsKeepAlphaAndGrey) {
    constexpr int w = 70, h = 50;
    for (bool inPlace : {false, true}) {
        const std::vector<float> src = argbPicture(w, h, false);
        std::vector<float> rgb = src, chroma = src;
        std::vector<float> rgbOut(src.size(), -1.0f), chromaOut(src.size(), -1.0f);
        fpbdRgb(rgb.data(), inPlace ? rgb.data() : rgbOut.data(), w, h, 0.75f, 5.0f);
        fpbdChroma(chroma.data(), inPlace ? chroma.data() : chromaOut.data(), w, h, 0.75f, 1.0f, 5.0f, 0.5f);
        const std::vector<float>& a = inPlace ? rgb : rgbOut;
        const std::vector<float>& b = inPlace ? chroma : chromaOut;
        for (std::size_t i = 0; i < src.size(); i += 4) {
            ASSERT_EQ(a[i], inPlace ? src[i] : -1.0f) << "alpha of fpbdRgb";
            ASSERT_EQ(b[i], inPlace ? src[i] : -1.0f) << "alpha of fpbdChroma";
            for (int c = 1; c < 4; ++c) {
                ASSERT_TRUE(std::isfinite(a[i + c]));
                ASSERT_TRUE(std::isfinite(b[i + c]));
            }
        }
    }
    // A grey image has no chroma: it comes back as it was.
    const std::vector<float> grey = argbPicture(w, h, true);
    std::vector<float> out(grey.size());
    fpbdChroma(grey.data(), out.data(), w, h, 0.75f, 1.0f, 5.0f, 0.5f);
    for (std::size_t i = 0; i < grey.size(); i += 4)
        for (int c = 1; c < 4; ++c) ASSERT_NEAR(out[i + c], grey[i + c], 2e-3f) << i / 4;
}

TEST(CrossScalePatchFilterTest, RefusedChromaPlanesReturnTheInput) {
    constexpr int w = 40, h = 30;
    const std::vector<float> src = argbPicture(w, h, false);
    struct Case {
        const char* name;
        float scale, chromaScale;
    };
    for (const Case& c : {Case{"chroma scale above 1", 0.75f, 1.5f}, Case{"chroma planes below 2 x 2", 0.75f, 0.04f},
                          Case{"NaN chroma scale", 0.75f, std::nanf("")}, Case{"scale above 1", 2.0f, 0.5f}}) {
        std::vector<float> out(src.size(), -1.0f);
        fpbdChroma(src.data(), out.data(), w, h, c.scale, 1.0f, 1.0f, c.chromaScale);
        for (std::size_t i = 0; i < src.size(); i += 4) {
            ASSERT_EQ(out[i], -1.0f) << c.name;
            for (int k = 1; k < 4; ++k) ASSERT_EQ(out[i + k], src[i + k]) << c.name;
        }
    }
}

TEST(CrossScalePatchFilterTest, RealPhotoKeepsItsSizeAndStaysFinite) {
    VUSK_REQUIRE_TESTDATA(path, "photos/oiio_tahoe-gps.jpg");
    Magick::Image photo;
    photo.read(path.string());
    photo.resize(Magick::Geometry(192, 144));
    const int w = int(photo.columns()), h = int(photo.rows());
    std::vector<float> rgb(std::size_t(w) * h * 3);
    photo.write(0, 0, w, h, "RGB", Magick::FloatPixel, rgb.data());
    std::vector<float> argb(std::size_t(w) * h * 4);
    for (std::size_t i = 0; i < std::size_t(w) * h; ++i) {
        argb[4 * i] = 1.0f;
        for (int c = 0; c < 3; ++c) argb[4 * i + 1 + c] = rgb[3 * i + c];
    }
    for (int chroma = 0; chroma < 2; ++chroma) {
        std::vector<float> out(argb.size(), 0.0f);
        if (chroma)
            fpbdChroma(argb.data(), out.data(), w, h, 0.75f, 1.0f, 1.0f, 0.5f);
        else
            fpbdRgb(argb.data(), out.data(), w, h, 0.75f, 1.0f);
        double difference = 0.0;
        for (std::size_t i = 0; i < out.size(); i += 4)
            for (int c = 1; c < 4; ++c) {
                ASSERT_TRUE(std::isfinite(out[i + c])) << i;
                difference += std::fabs(out[i + c] - argb[i + c]);
            }
        EXPECT_LT(difference / (double(w) * h * 3), 0.05) << (chroma ? "chroma" : "rgb");
    }
}
