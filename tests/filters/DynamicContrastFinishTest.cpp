// The parts of the equalisation that spare faces and fade the result out
// beyond luminance thresholds, and the reuse of cached results across sizes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "color/ColorConversions.h"
#include "color/ImageDataResample.h"
#include "common/WorkCountsOf.h"
#include "filters/DynamicContrastEngine.h"
#include "filters/DynamicContrastRuns.h"

namespace vusk {
namespace {

using Image = ImageDataRGBf;

// The peak scales red alone, so it is the one channel a caller can push past 1. The sum behind it
// stays under 0.05 + 0.7 + 0.2 = 0.95, which keeps the whole scene within [0, 1] at a peak of 1.
// Blue runs against red across the width, so hue and saturation vary too.
std::shared_ptr<Image> makeScene(int w, int h, float peak) {
    auto image = std::make_shared<Image>(_Size<int>(w, h), SRGB);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float u = static_cast<float>(x) / static_cast<float>(w),
                        v = static_cast<float>(y) / static_cast<float>(h);
            const float base = 0.05f + 0.7f * u * v + 0.2f * std::sin(9.0f * u) * v;
            image->at(x, y) = {std::max(0.0f, base * peak), std::max(0.0f, base * 0.7f), 0.15f + 0.5f * (1.0f - u) * v};
        }
    return image;
}

using test::makeRun;

std::shared_ptr<Image> blank(const Image& like) { return test::blankLike(like); }

// Lightness as in HSL, the mean of the largest and smallest channel, so {0.5, 0.25, 0.75} gives
// 0.5. It is worked out apart from rgbToHsl and applies no clamp.
float hslLightness(const PixelRGB<float>& p) { return (std::max({p.r, p.g, p.b}) + std::min({p.r, p.g, p.b})) * 0.5f; }

TEST(DynamicContrastThresholdTest, WeightRisesOverTheEdgeAndFallsOutsideTheThresholds) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float a, black, white, edge, weight;
    };
    // The quarter point pins the shape of the rise: 0.01875 / 0.075 = 0.25 gives 2 * 0.25 * 0.25 =
    // 0.125, where a straight ramp would give 0.25 and the cubic 3t² - 2t³ about 0.156. A
    // lightness of NaN must weigh 0, while a NaN edge must leave a value between the thresholds at
    // full weight.
    const Case cases[] = {
        {1.0f, 0.0f, 1.0f, 0.075f, 0.0f},    // at white
        {0.925f, 0.0f, 1.0f, 0.075f, 1.0f},  // at white - E
        {0.5f, 0.0f, 1.0f, 0.075f, 1.0f},
        {0.0f, 0.0f, 1.0f, 0.075f, 0.0f},     // at black
        {0.075f, 0.0f, 1.0f, 0.075f, 1.0f},   // at black + E
        {0.0375f, 0.0f, 1.0f, 0.075f, 0.5f},  // halfway up the edge
        {0.01875f, 0.0f, 1.0f, 0.075f, 0.125f},
        {1.2f, 0.0f, 1.0f, 0.075f, 0.0f},
        {0.1f, 0.2f, 0.8f, 0.1f, 0.0f},  // below black
        // No edge: full weight from black to white, both included.
        {0.0f, 0.0f, 1.0f, 0.0f, 1.0f},
        {1.0f, 0.0f, 1.0f, 0.0f, 1.0f},
        {0.5f, 0.5f, 0.5f, 0.0f, 1.0f},
        {0.51f, 0.5f, 0.5f, 0.0f, 0.0f},
        {nan, 0.0f, 1.0f, 0.075f, 0.0f},
        {0.5f, 0.0f, 1.0f, nan, 1.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(dynamicContrastThresholdWeight(c.a, c.black, c.white, c.edge), c.weight, 1e-5f)
            << c.a << " in [" << c.black << ", " << c.white << "] edge " << c.edge;
}

TEST(DynamicContrastThresholdTest, BlendKeepsTheInputBeyondTheThresholdsAndRestoresMasks) {
    auto input = makeScene(64, 48, 1.0f);
    // One flat colour stands for the equalised picture, so a pixel taken from the input can be
    // told from one that was not.
    auto equalised = std::make_shared<Image>(input->size(), PixelRGB<float>{0.5f, 0.25f, 0.75f}, SRGB);
    struct Case {
        const char* what;
        float black, white;
        bool changes;
    };
    // The scene has no negative lightness and none above 1, so a white of -1 puts each pixel above
    // the range and a black of 2 puts each below it. Both must then return the input byte for
    // byte.
    const Case cases[] = {{"all inside", 0.0f, 1.0f, true},
                          {"all above white", -2.0f, -1.0f, false},
                          {"all below black", 2.0f, 3.0f, false}};
    for (const Case& c : cases) {
        Image out(*equalised);
        ThresholdBlend blend{c.black, c.white, 0.0f, 4.0f, nullptr};
        thresholdBlendDynamicContrast(out, *input, blend);
        EXPECT_EQ(std::memcmp(out.data(), input->data(), input->sizeInBytes()) != 0, c.changes) << c.what;
    }
    // A mask of 1 gives the input exactly, 0 leaves the blend, 0.5 halfway.
    std::vector<float> mask(input->area(), 0.0f);
    // The mask is row-major with one float per pixel: all of row 10 is restored, and below it the
    // single pixel (5, 20) is half restored.
    for (int x = 0; x < 64; ++x) mask[static_cast<std::size_t>(10 * 64 + x)] = 1.0f;
    mask[20 * 64 + 5] = 0.5f;
    // The blend writes into its first argument, so the masked and unmasked runs each start from
    // their own copy.
    Image plain(*equalised), restored(*equalised);
    thresholdBlendDynamicContrast(plain, *input, {0.0f, 1.0f, 0.0f, 4.0f, nullptr});
    thresholdBlendDynamicContrast(restored, *input, {0.0f, 1.0f, 0.0f, 4.0f, mask.data()});
    for (int x = 0; x < 64; ++x)
        EXPECT_EQ(std::memcmp(&restored.at(x, 10), &input->at(x, 10), sizeof(PixelRGB<float>)), 0) << x;
    EXPECT_EQ(std::memcmp(&restored.at(3, 30), &plain.at(3, 30), sizeof(PixelRGB<float>)), 0);
    EXPECT_NEAR(restored.at(5, 20).r, 0.5f * (plain.at(5, 20).r + input->at(5, 20).r), 1e-6f);
}

TEST(DynamicContrastFaceTest, FacesKeepTheirSaturationAndModeTwentyTheirLightness) {
    auto input = makeScene(60, 40, 1.0f);
    DynamicContrastSettings s;
    const DynamicContrastTuning tuning = resolveDynamicContrastTuning(s, nullptr);
    const GridCells cells = dynamicContrastGridCells(60, 40, tuning.gridSize);
    const CdfResult cdf = computeDynamicContrastCdfs(*input, input->area(), cells, tuning, s);
    std::vector<float> ones(input->area(), 1.0f);
    // Runs the tone pass over the whole picture with the same curves each time, so two results
    // differ through the mask and the mode alone.
    const auto tone = [&](int mode, const float* mask) {
        auto out = blank(*input);
        TonePass pass;
        pass.position = dynamicContrastPositionMap(input->rect(), input->size(), 60, 40);
        pass.cells = cells;
        pass.faceMask = mask;
        pass.faceMode = mode;
        applyDynamicContrastTone(*input, *out, cdf, pass);
        return out;
    };
    // The unmasked result is the reference: modes that spare nothing must match it bit for bit
    // even under a mask of ones.
    const auto free = tone(0, nullptr);
    struct Case {
        int mode;
        bool keepsSaturation, keepsLightness;
    };
    // The modes sit on both sides of the limits. 1 and 29 keep saturation, 20 keeps lightness as
    // well, and 30 and 0 ignore the mask.
    const Case cases[] = {{1, true, false}, {20, true, true}, {29, true, false}, {30, false, false}, {0, false, false}};
    int lowered = 0;
    for (const Case& c : cases) {
        const auto out = tone(c.mode, ones.data());
        for (std::size_t i = 0; i < input->area(); ++i) {
            const PixelRGB<float> p = input->data()[i], o = out->data()[i], f = free->data()[i];
            // The output is compared with the input divided by the largest channel value and
            // clamped, the scale on which the curves were built, and not with the raw input.
            const float scale = 1.0f / cdf.maxL;
            float h0, s0, l0, h1, s1, l1;
            rgbToHsl(&h0, &s0, &l0, clampUnit(p.r * scale), clampUnit(p.g * scale), clampUnit(p.b * scale));
            rgbToHsl(&h1, &s1, &l1, o.r, o.g, o.b);
            // Close to black or white the HSL saturation divides by a value near zero, so tiny
            // rounding errors would exceed the tolerance there.
            if (c.keepsSaturation && l1 > 0.01f && l1 < 0.99f) {
                ASSERT_NEAR(s1, s0, 2e-3f) << "mode " << c.mode << " pixel " << i;
            }
            if (c.keepsLightness) {
                // Keeping the lightness means not falling below it. A pixel that the equalisation
                // brightens still passes.
                ASSERT_GE(hslLightness(o), l0 - 1e-5f) << "pixel " << i;
            }
            if (!c.keepsSaturation) {
                ASSERT_EQ(std::memcmp(&o, &f, sizeof o), 0) << "mode " << c.mode;
            }
            // Counts pixels that the free pass darkens. Without any, the lightness check for mode
            // 20 would pass even if the mask did nothing.
            if (c.mode == 0 && hslLightness(f) < l0 - 0.01f) ++lowered;
        }
    }
    EXPECT_GT(lowered, 0) << "without the mask some pixels do get darker";
}

TEST(DynamicContrastReuseTest, LargerResultsServeSmallerSourcesAndLargeSourcesTakeEnough) {
    struct Case {
        std::int64_t cached, wanted;
        bool reused;
    };
    // A cached result serves when it came from at least as many pixels as are wanted. Above
    // 6005000 wanted pixels, 1500000 cached ones are enough, so 6005001 is served by 1500000 but
    // 6005000 is not.
    const Case cases[] = {{3000000, 750000, true},   {750000, 3000000, false},  {1500000, 6005001, true},
                          {1500000, 6005000, false}, {1499999, 6005001, false}, {6005000, 6005000, true}};
    for (const Case& c : cases)
        EXPECT_EQ(dynamicContrastReusable(c.cached, c.wanted), c.reused) << c.cached << " for " << c.wanted;

    // A whole-canvas run of 2000 x 1500 keyed by its 1000 x 750 thumbnail
    // serves a later tile, whose histograms would come from that thumbnail.
    auto canvas = makeScene(2000, 1500, 1.2f);
    auto thumb = std::make_shared<Image>(*resized(*canvas, {1000, 750}));
    DynamicContrastEngine engine;
    DynamicContrastRun whole = makeRun(canvas, blank(*canvas), 0.8f);
    // A narrow histogram window keeps the full-size build quick.
    whole.settings.histWindowRadius = 0.5f;
    whole.secondInput = thumb;
    engine.setCacheSizeLimits(whole.settings);
    ASSERT_TRUE(engine.run(whole));
    EXPECT_EQ(test::computations(&engine), 1u);
    auto tile = std::make_shared<Image>(*canvas->copy({500, 400, 200, 150}));
    DynamicContrastRun part = makeRun(tile, blank(*tile), 0.8f);
    // The tile takes over the run's settings, including the narrowed window, so that the settings
    // give no reason for a second computation.
    part.settings = whole.settings;
    part.secondInput = thumb;
    // The base size and region place the tile within the canvas. They make this a partial run,
    // whose own 200 x 150 pixels are not the source of the histograms.
    part.baseSize = canvas->size();
    part.region = {500, 400, 200, 150};
    ASSERT_TRUE(engine.run(part));
    EXPECT_EQ(test::computations(&engine), 1u) << "3000000 pixels serve a source of 750000";
}

TEST(DynamicContrastReuseTest, NoChannelAboveOneGivesDividerOne) {
    auto input = makeScene(48, 32, 1.0f);
    float top = 0.0f;
    for (std::size_t i = 0; i < input->area(); ++i) top = std::max({top, input->data()[i].r, input->data()[i].g});
    // Guards the premise of the test. Blue is left out because makeScene keeps it at or below
    // 0.65.
    ASSERT_LE(top, 1.0f);
    DynamicContrastEngine engine;
    DynamicContrastRun run = makeRun(input, blank(*input), 1.0f);
    engine.setCacheSizeLimits(run.settings);
    ASSERT_TRUE(engine.run(run));
    const std::string key = engine.normCache().keys().at(0);
    const auto record = engine.normCache().lookup(key, false).get_future().get();
    // The record is shared with the engine's cache, so its mutex is held while the divider is
    // read.
    std::lock_guard lock(record->mutex);
    EXPECT_EQ(record->divider, 1.0f);
}

}  // namespace
}  // namespace vusk
