// The split toning, split warmth and hue shift rules and their effects.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ColorTableRun.h"
#include "common/WorkCountsOf.h"
#include "effects/EffectTestImages.h"
#include "effects/color/HueShiftEffect.h"
#include "effects/color/SplitToningEffect.h"
#include "effects/color/SplitWarmthEffect.h"
#include "filters/ColorTemperature.h"

namespace vusk {
namespace {

using test::RgbImage;

// Grid colours of the table and a few between them.
std::shared_ptr<RgbImage> colourGrid() {
    // Red and green step by 1/8 along x and y, and blue is scattered over the same nine levels: x
    // = 4, y = 2 gives 14 % 9 = 5 and so (0.5, 0.25, 0.625). This spreads the 81 colours through
    // the cube instead of keeping them on one plane.
    return test::makeImage(9, 9, [](int x, int y) {
        return PixelRGB<float>(float(x) / 8.0f, float(y) / 8.0f, float((x * 3 + y) % 9) / 8.0f);
    });
}

// A tolerance of 0 asks for exact equality. The function returns nothing because ASSERT_EQ and
// FAIL leave by a plain return; they end this comparison at the first bad pixel but not the
// calling test.
void expectSameImage(const RgbImage& got, const RgbImage& want, float tol, const char* what) {
    for (std::size_t i = 0; i < want.area(); ++i) {
        if (tol == 0.0f) {
            ASSERT_EQ(got.data()[i], want.data()[i]) << what << " at " << i;
        } else {
            test::expectPixelNear(got.data()[i], want.data()[i], tol);
            if (::testing::Test::HasFailure()) FAIL() << what << " at " << i;
        }
    }
}

// Neutral tints still pass through the arithmetic and may differ by rounding, while Amount 0 has
// to hand back the input exactly although both tints are strong.
TEST(SplitToningEffect, NeutralTintsAmountAndHueTurns) {
    const auto in = colourGrid();
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, float>> sliders;
        float tol;  // 0: exact
    };
    const Case cases[] = {
        {"defaults", {}, 1e-6f},
        {"both saturations 0", {{"HighlightsHue", 200}, {"ShadowsHue", 40}, {"Balance", 70}}, 1e-6f},
        {"Amount 0", {{"HighlightsSaturation", 80}, {"ShadowsSaturation", 60}, {"Amount", 0}}, 0.0f},
    };
    for (const Case& c : cases) {
        SplitToningEffect effect;
        for (const auto& [name, value] : c.sliders) test::setSlider(effect, name, value);
        expectSameImage(*test::processDirect(effect, in), *in, c.tol, c.what);
    }
    // A hue of 360 is red again.
    SplitToningEffect zero, full;
    // Both effects get the same saturations, and only one has its hues moved to 360, so a
    // difference could come only from the hue turn.
    for (SplitToningEffect* e : {&zero, &full}) {
        test::setSlider(*e, "HighlightsSaturation", 70);
        test::setSlider(*e, "ShadowsSaturation", 50);
    }
    test::setSlider(full, "HighlightsHue", 360);
    test::setSlider(full, "ShadowsHue", 360);
    expectSameImage(*test::processDirect(full, in), *test::processDirect(zero, in), 1e-6f, "hue 360");
}

// The tinted colours are kept in a table, and the fill count shows which sliders it depends on.
// Amount is applied when pixels are written and must not cause a refill; Balance changes the
// table's content and must.
TEST(SplitToningEffect, AmountMixesWithoutARefillAndBalanceRefills) {
    const auto in = colourGrid();
    SplitToningEffect effect;
    test::setSlider(effect, "HighlightsHue", 40);
    test::setSlider(effect, "HighlightsSaturation", 90);
    test::setSlider(effect, "ShadowsHue", 220);
    test::setSlider(effect, "ShadowsSaturation", 70);
    const auto full = test::processDirect(effect, in);
    EXPECT_EQ(test::tableFills(&effect), 1);
    test::setSlider(effect, "Amount", 40);
    const auto part = test::processDirect(effect, in);
    EXPECT_EQ(test::tableFills(&effect), 1);
    // Amount 40 goes 40 percent of the way from the input to the full result: an input of 0.5 with
    // a full result of 0.7 gives 0.58.
    for (std::size_t i = 0; i < in->area(); ++i) {
        const PixelRGB<float> p = in->data()[i], f = full->data()[i];
        test::expectPixelNear(part->data()[i],
                              {(f.r - p.r) * 0.4f + p.r, (f.g - p.g) * 0.4f + p.g, (f.b - p.b) * 0.4f + p.b}, 1e-6f);
    }
    test::setSlider(effect, "Balance", 50);
    test::processDirect(effect, in);
    EXPECT_EQ(test::tableFills(&effect), 2);
}

// The inputs are greys, so luma equals the channel value. Bright pixels lean towards the highlight
// tint and dark ones towards the shadow tint, with weights that mirror each other around 0.5:
// 0.9252 at 0.9 and 0.0748 at 0.1.
TEST(SplitToningEffect, TheRuleTintsByLuma) {
    // Pure red highlights, pure blue shadows at full saturation and value.
    const SplitToneParams params{0.0f, 3.14159274f, {1, 0, 0}, {0, 0, 1}};
    struct Case {
        PixelRGB<float> in;
        float t;  // the highlight weight
    };
    for (const Case& c :
         {Case{{0.5f, 0.5f, 0.5f}, 0.5f}, Case{{0.9f, 0.9f, 0.9f}, 0.92520f}, Case{{0.1f, 0.1f, 0.1f}, 0.07480f}}) {
        const PixelRGB<float> out = splitTonePixel(params, c.in);
        // Blends value x with tint channel k, giving x * x for k = 0 and (2 - x) * x for k = 1. At
        // x = 0.5 these are 0.25 and 0.75, so an even weight gives red and blue 0.5. Green is 0 in
        // both tints and stays x * x whatever the weight.
        auto soft = [](float x, float k) { return ((1 - 2 * k) * x + 2 * k) * x; };
        const float x = c.in.r;
        EXPECT_NEAR(out.r, (soft(x, 1) - soft(x, 0)) * c.t + soft(x, 0), 1e-4f) << x;
        EXPECT_NEAR(out.g, soft(x, 0), 1e-6f) << x;
        EXPECT_NEAR(out.b, (soft(x, 0) - soft(x, 1)) * c.t + soft(x, 1), 1e-4f) << x;
    }
}

// Raising a slider lowers the colour temperature, and 0 means 6500 K for both. Rows are compared
// by table index, not by kelvin, because a setting can fall between rows: 2675 K shares the row of
// 2600 K.
TEST(SplitWarmthEffect, SlidersPickTheirBlackbodyRows) {
    struct Case {
        float warm, cool;
        int warmRow, coolRow;  // in kelvin of the table row
    };
    for (const Case& c : {Case{100, 100, 2600, 2000}, Case{-100, -100, 40000, 40000}, Case{0, 0, 6500, 6500}}) {
        SplitWarmthEffect effect;
        test::setSlider(effect, "Warm Colors", c.warm);
        test::setSlider(effect, "Cool Colors", c.cool);
        const SplitWarmthSetting s = splitWarmthSetting(effect.parameters());
        EXPECT_EQ(blackbodyTableIndex(s.warmKelvin), blackbodyTableIndex(float(c.warmRow))) << s.warmKelvin;
        EXPECT_EQ(blackbodyTableIndex(s.coolKelvin), blackbodyTableIndex(float(c.coolRow))) << s.coolKelvin;
    }
    SplitWarmthEffect warmest;
    test::setSlider(warmest, "Warm Colors", 100);
    EXPECT_NEAR(splitWarmthSetting(warmest.parameters()).warmKelvin, 2675.0f, 0.01f);
}

// When both gains are the same the mix between them no longer matters. Each case therefore
// compares the real warm and cool pair with a run that uses one gain twice, which shows how the
// hue divides the two.
TEST(SplitWarmthEffect, HuesTakeTheirOwnGains) {
    const PixelRGB<float> warm{1.3f, 1.0f, 0.7f}, cool{0.8f, 1.0f, 1.4f}, one{1, 1, 1};
    auto mean = [](const PixelRGB<float>& a, const PixelRGB<float>& b) {
        return PixelRGB<float>((a.r + b.r) / 2, (a.g + b.g) / 2, (a.b + b.b) / 2);
    };
    struct Case {
        const char* what;
        PixelRGB<float> colour;
        PixelRGB<float> sameAsWarm, sameAsCool;  // gains that must give the same result
    };
    const Case cases[] = {
        {"red, hue 0: warm only", {0.8f, 0.3f, 0.3f}, warm, warm},
        {"green, hue 120: cool only", {0.3f, 0.8f, 0.3f}, cool, cool},
        {"blue, hue 240: cool only", {0.3f, 0.3f, 0.8f}, cool, cool},
        {"hue 90: an even mix", {0.55f, 0.8f, 0.3f}, mean(warm, cool), mean(warm, cool)},
    };
    for (const Case& c : cases) {
        const PixelRGB<float> got = splitWarmthPixel(warm, cool, 0.0f, c.colour);
        test::expectPixelNear(got, splitWarmthPixel(c.sameAsWarm, c.sameAsCool, 0.0f, c.colour), 1e-5f);
        // Gains of 1 give the untinted result, and the colour must differ from it. Otherwise a
        // function that ignored its gains would pass the comparison above.
        EXPECT_GT(std::fabs(got.r - splitWarmthPixel(one, one, 0.0f, c.colour).r) +
                      std::fabs(got.b - splitWarmthPixel(one, one, 0.0f, c.colour).b),
                  1e-3f)
            << c.what;
    }
    // Grey takes no tint; only cooling with a negative strength darkens it.
    const PixelRGB<float> grey{0.5f, 0.5f, 0.5f};
    const PixelRGB<float> plain = splitWarmthPixel(one, one, 0.0f, grey);
    test::expectPixelNear(splitWarmthPixel(warm, cool, 0.0f, grey), plain, 1e-5f);
    test::expectPixelNear(splitWarmthPixel(warm, cool, 0.7f, grey), plain, 1e-5f);
    // The sign of the strength decides: 0.7 leaves grey at its plain value, while -0.7 must darken
    // it by more than 0.01.
    EXPECT_LT(splitWarmthPixel(warm, cool, -0.7f, grey).g, plain.g - 0.01f);
}

TEST(HueShiftEffect, ZeroCopiesHalfTurnsAgreeAndGreysOnlyRoundTrip) {
    const auto in = colourGrid();
    HueShiftEffect none;
    expectSameImage(*test::processDirect(none, in), *in, 0.0f, "Hue 0");
    // Hue 0 takes the copying path, so the table is never filled.
    EXPECT_EQ(test::tableFills(&none), 0);

    HueShiftEffect forward, back;
    test::setSlider(forward, "Hue", 180);
    test::setSlider(back, "Hue", -180);
    expectSameImage(*test::processDirect(forward, in), *test::processDirect(back, in), 1e-5f, "+-180");

    const SrgbRoundTrip srgb("test");
    // The conversion has to be usable before the loop below relies on it.
    ASSERT_TRUE(srgb.valid());
    for (float v : {0.0f, 0.2f, 0.5f, 1.0f}) {
        const PixelRGB<float> grey{v, v, v};
        // A grey has no hue, so the rotation alone returns it exactly. The full shift also
        // converts to sRGB and back, which is why it is compared with that round trip and not with
        // the grey itself.
        EXPECT_EQ(rotateHue(0.3f, grey), grey);
        // The working grey reaches sRGB grey only to the transforms' precision
        // (steps of 2^-16), so the rotation moves it by no more than a few of them.
        test::expectPixelNear(hueShiftPixel(srgb, 0.3f, grey), srgb.toTolva(srgb.toSrgb(grey)), 2e-4f);
    }
}

// The shift is a fraction of a full turn, and a negative one moves forward from red to green. Half
// a turn takes (0.8, 0.4, 0.4) to (0.4, 0.8, 0.8): the largest and smallest channel values stay
// 0.8 and 0.4, so lightness and saturation are kept.
TEST(HueShiftEffect, RotationKeepsSaturationAndLightness) {
    struct Case {
        PixelRGB<float> in;
        float shift;
        PixelRGB<float> out;
    };
    const Case cases[] = {
        {{1, 0, 0}, -1.0f / 3, {0, 1, 0}},                // red a third forward is green
        {{1, 0, 0}, 1.0f / 3, {0, 0, 1}},                 // and a third back blue
        {{0.8f, 0.4f, 0.4f}, -0.5f, {0.4f, 0.8f, 0.8f}},  // half a turn: the complement
    };
    for (const Case& c : cases) test::expectPixelNear(rotateHue(c.shift, c.in), c.out, 1e-5f);
}

}  // namespace
}  // namespace vusk
