/*
 * Checks two colour effects by running them on small images and comparing the pixels with values
 * worked out from the same helper functions the effects expose. The tint effect is given
 * hand-picked colours in one row, so a pixel's index ties input, output and expected gain
 * together. The two-colour effect is given whole canvases, because its result depends on the row
 * as well as the pixel. Its position-dependent tests call placeWhole before running, since without
 * a placement the top colour covers the canvas.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "color/ColorConversions.h"
#include "filters/ColorTemperature.h"
#include "effects/CanvasPlacement.h"
#include "effects/EffectRun.h"
#include "effects/EffectTestImages.h"
#include "effects/color/BiColorEffect.h"
#include "effects/color/ColorsTintEffect.h"

namespace {

using namespace vusk;
using namespace vusk::test;

// The name must be one the effect has, since the lookup result is dereferenced directly.
void set(Effect& e, const char* name, float v) { findParameter(e.parameters(), name)->setValue(v); }

// The conversion takes hue as a fraction of a turn, so 90 degrees goes in as 0.25.
PixelRGB<float> hslColour(float hueDegrees, float s, float l) {
    PixelRGB<float> p;
    hslNormalizedToRgb(hueDegrees / 360.0f, s, l, &p.r, &p.g, &p.b);
    return p;
}

TEST(ColorsTintEffect, HueWeights) {
    struct Case {
        float hue, warm;
    };
    // Weights are 1 from 300 through 0 to 60 degrees and 0 from 120 to 240. The samples at 90 and
    // 270 sit midway in the ramps between and expect 0.5.
    for (const Case c : {Case{0, 1}, Case{60, 1}, Case{300, 1}, Case{359, 1}, Case{120, 0}, Case{180, 0}, Case{240, 0},
                         Case{90, 0.5f}, Case{270, 0.5f}})
        EXPECT_NEAR(warmHueWeight(c.hue), c.warm, 1e-5f) << c.hue;
}

TEST(ColorsTintEffect, WarmAndCoolHuesTakeTheirOwnGains) {
    ColorsTintEffect e;
    set(e, "Warm Colors", 80);
    set(e, "Cool Colors", -60);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Indices matter below: 0 to 2 are pure hues, 3 to 5 have no hue, 6 and 7 are non-finite, 8
    // and 9 are finite but over range.
    const std::vector<PixelRGB<float>> in = {
        hslColour(0, 1, 0.5f), hslColour(120, 1, 0.5f), hslColour(240, 1, 0.5f), {0.4f, 0.4f, 0.4f},
        {0.0f, 0.0f, 0.0f},    {1.0f, 1.0f, 1.0f},      {nan, 0.2f, 0.3f},       {inf, 0.2f, 0.3f},
        {1.8f, 0.2f, -0.4f},   {3.0f, 2.5f, 2.0f},
    };
    const auto out = runEffect(e, rowImage(in));
    const auto at = [&](int i) { return out->data()[i]; };
    // Fully saturated colours of lightness 0.5 take the whole gains: warm for red, cool for green and blue.
    float warm[3], cool[3];
    // The gain helper takes the slider divided by 100, so 80 becomes 0.8 and -60 becomes -0.6.
    sliderToWhiteBalanceGains(0.8f, warm);
    sliderToWhiteBalanceGains(-0.6f, cool);
    for (int i : {0, 1, 2}) {
        const float* g = i == 0 ? warm : cool;
        expectPixelNear(at(i), {in[i].r * g[0], in[i].g * g[1], in[i].b * g[2]}, 1e-5f);
    }
    // Hue 90 takes half of each.
    const PixelRGB<float> lime = hslColour(90, 1, 0.5f);
    const PixelRGB<float> half = runEffect(e, rowImage({lime}))->data()[0];
    // Lime has red 0.5, so the expected red is 0.5 times the mean of the warm and cool red gains.
    EXPECT_NEAR(half.r, lime.r * (warm[0] + cool[0]) * 0.5f, 1e-5f);
    // Grey, black and white are unchanged; non-finite pixels are copied.
    for (int i : {3, 4, 5}) EXPECT_EQ(at(i), in[i]) << i;
    // NaN never compares equal to itself, so the red channel needs isnan while the finite green
    // can be compared exactly.
    EXPECT_TRUE(std::isnan(at(6).r));
    EXPECT_EQ(at(6).g, 0.2f);
    EXPECT_EQ(at(7).g, 0.2f);
    // Over-range pixels get a real weight: no NaN.
    for (int i : {8, 9}) {
        EXPECT_TRUE(std::isfinite(at(i).r) && std::isfinite(at(i).g) && std::isfinite(at(i).b)) << i;
    }
    // Both sliders at 0: every finite pixel unchanged.
    ColorsTintEffect off;
    EXPECT_FALSE(off.isNeedProcessing());
    const auto same = runEffect(off, rowImage(in));
    for (int i : {0, 1, 2, 8}) EXPECT_EQ(same->data()[i], in[i]) << i;
}

TEST(BiColorEffect, AmountZeroIsExactAndAmountHundredTintsTwice) {
    const auto in = makeRandomImage(8, 20, 17, -0.2f, 1.3f);
    BiColorEffect off;
    placeWhole(off, 8, 20);
    const auto same = runEffect(off, in);
    // Exact equality over a range of -0.2 to 1.3 shows that nothing is clamped or rounded at
    // amount 0.
    for (unsigned long long i = 0; i < in->area(); ++i) EXPECT_EQ(same->data()[i], in->data()[i]) << i;

    BiColorEffect full;
    set(full, "Amount", 100);
    placeWhole(full, 8, 20);
    const auto out = runEffect(full, in);
    // These arguments are the top colour's defaults, as the test changes nothing but "Amount".
    const PixelRGB<float> top = BiColorEffect::sideColour(250, 0.5f, 0.5f, true);
    // Row 0 lies wholly on the top side (t = 0).
    for (int x = 0; x < 8; ++x) {
        const PixelRGB<float> c = in->at(x, 0);
        // The inner result feeds the second tint. At t = 0 the bottom colour has no weight, which
        // is why 0 can stand in for it.
        const float r = biColorTint(biColorTint(c.r, top.r, 0, 0, 1), top.r, 0, 0, 1);
        EXPECT_NEAR(out->at(x, 0).r, r, 1e-6f) << x;
    }
}

TEST(BiColorEffect, ColoursSwitchedOffAreTheWorkingSpaceFormOfGreyHalf) {
    PixelRGB<float> grey;
    srgbToTolvaRgb(&grey.r, &grey.g, &grey.b, 0.5f, 0.5f, 0.5f);
    // With the last argument false, hue, saturation and lightness are ignored: two different hues
    // must give the identical grey.
    for (float hue : {0.0f, 250.0f}) EXPECT_EQ(BiColorEffect::sideColour(hue, 0.9f, 0.1f, false), grey);
    BiColorEffect e;
    set(e, "Amount", 50);
    set(e, "TopColorEnabled", 0);
    set(e, "BottomColorEnabled", 0);
    placeWhole(e, 4, 10);
    const auto in = makeRandomImage(4, 10, 3);
    const auto out = runEffect(e, in);
    for (unsigned long long i = 0; i < in->area(); ++i) {
        const PixelRGB<float> c = in->data()[i];
        // Both sides are the same grey, so the row's t cannot change the result and 0 serves for
        // every pixel.
        EXPECT_NEAR(out->data()[i].g, biColorTint(c.g, grey.g, grey.g, 0.0f, 1.0f), 1e-6f) << i;
    }
}

TEST(BiColorEffect, BandPlacement) {
    BiColorEffect e;
    set(e, "Amount", 50);
    set(e, "Blend", 0);
    // A 100-row canvas: "Blend" 0 still leaves a band of 8 rows about row 50.
    placeWhole(e, 4, 100);
    const auto in = makeImage(4, 100, PixelRGB<float>(0.4f, 0.4f, 0.4f));
    const auto out = runEffect(e, in);
    const PixelRGB<float> top = BiColorEffect::sideColour(250, 0.5f, 0.5f, true);
    const PixelRGB<float> bottom = BiColorEffect::sideColour(40, 0.5f, 0.5f, true);
    struct Case {
        int row;
        float t;
    };
    // The band runs from row 46 to row 54, so row 52 gives (52 - 46) / 8 = 0.75, while rows 45 and
    // 55 fall outside and hold 0 and 1.
    for (const Case c : {Case{45, 0.0f}, Case{50, 0.5f}, Case{52, 0.75f}, Case{55, 1.0f}})
        EXPECT_NEAR(out->at(1, c.row).b, biColorTint(0.4f, top.b, bottom.b, c.t, 1.0f), 1e-5f) << c.row;

    // Without transform settings the top colour covers everything.
    BiColorEffect loose;
    set(loose, "Amount", 50);
    const auto anywhere = runEffect(loose, in);
    for (int y : {0, 50, 99}) EXPECT_NEAR(anywhere->at(1, y).b, biColorTint(0.4f, top.b, bottom.b, 0, 1), 1e-6f) << y;
}

}  // namespace
