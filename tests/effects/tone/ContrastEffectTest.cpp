/*
 * Checks the two contrast effects, one working on RGB values and one on Lab lightness, by running
 * them on one-row images and comparing the pixels with fixed numbers or with a curve built
 * directly. Effects are made by id and slider value, or constructed directly where a test looks
 * into the curve cache. The slider runs over -100..100 while the curve is keyed by a hundredth of
 * it, so a slider of 80 is compared with the curve for 0.8.
 */
#include "effects/tone/ContrastEffect.h"

#include <gtest/gtest.h>

#include <cmath>

#include "color/ColorConversions.h"
#include "effects/EffectRun.h"
#include "effects/tone/ContrastLumaEffect.h"
#include "frame/EffectIds.h"

namespace {

using namespace vusk;
using vusk::test::greyRow;
using vusk::test::makeEffect;
using vusk::test::rowImage;
using vusk::test::runEffect;

TEST(ContrastEffect, FactoryMakesBothWithTheirSlider) {
    for (const auto& [id, name] : {std::pair{effect_id::VUSKContrastEffect, "Contrast"},
                                   std::pair{effect_id::VUSKContrastLumaEffect, "ContrastLuma"}}) {
        const auto effect = makeEffect(id, 0.0f);
        // Stops the test here when the factory returns nothing, because every later line
        // dereferences the pointer.
        ASSERT_TRUE(effect) << id;
        EXPECT_EQ(effect->id(), id);
        ASSERT_EQ(effect->parameters().size(), 1u);
        const Parameter& p = effect->parameters()[0];
        EXPECT_EQ(p.name(), name);
        EXPECT_EQ(p.minValue(), -100.0f);
        EXPECT_EQ(p.maxValue(), 100.0f);
        EXPECT_EQ(p.defaultValue(), 0.0f);
    }
}

TEST(ContrastEffect, ValueTable) {
    struct Case {
        float slider, in, out, tolerance;
    };
    // The expected values at 100 follow 2x² below mid-grey and its mirror image above: 2 * 0.25² =
    // 0.125 and 1 - 2 * 0.25² = 0.875. At -100 they follow the inverse, sqrt(0.25 / 2) = 0.35355
    // and 1 - 0.35355 = 0.64645. 0, 0.5 and 1 stay fixed at the settings tried.
    const Case cases[] = {
        {100, 0.25f, 0.125f, 1e-4f},
        {100, 0.5f, 0.5f, 1e-4f},
        {100, 0.75f, 0.875f, 1e-4f},
        {-100, 0.25f, 0.35355f, 1e-4f},
        {-100, 0.75f, 0.64645f, 1e-4f},
        {0, 0.3f, 0.3f, 1e-4f},
        {0, 0.9f, 0.9f, 1e-4f},
        {0, -0.2f, -0.2f, 1e-4f},
        {0, 1.7f, 1.0f, 0.0f},
        // The table is read without a knee: at and above 1 everything is 1.
        {100, 1.0f, 1.0f, 0.0f},
        {100, 4.0f, 1.0f, 0.0f},
        {-100, 1.0f, 1.0f, 0.0f},
        {-100, 2.0f, 1.0f, 0.0f},
        {37, 0.0f, 0.0f, 0.0f},
        {-63, 0.5f, 0.5f, 1e-5f},
    };
    for (const Case& c : cases) {
        const auto effect = makeEffect(effect_id::VUSKContrastEffect, c.slider);
        // The pixel is copied out, since the returned image may die at the end of this statement.
        const PixelRGB<float> p = runEffect(*effect, greyRow({c.in}))->data()[0];
        EXPECT_NEAR(p.r, c.out, c.tolerance) << "Contrast " << c.slider << " at " << c.in;
        EXPECT_EQ(p.g, p.r);
        EXPECT_EQ(p.b, p.r);
    }
}

TEST(ContrastEffect, KeepsOneCurveForTheCurrentSetting) {
    ContrastEffect effect;
    effect.parameters()[0].setValue(50.0f);
    runEffect(effect, greyRow({0.2f}));
    // 50 / 100 and -25 / 100 are exact in binary, so these keys match although the cache compares
    // keys without a tolerance.
    EXPECT_TRUE(effect.curveCache().holds(0.5f));
    effect.parameters()[0].setValue(-25.0f);
    const float once = runEffect(effect, greyRow({0.2f}))->data()[0].r;
    const float again = runEffect(effect, greyRow({0.2f}))->data()[0].r;
    EXPECT_EQ(once, again);
    EXPECT_TRUE(effect.curveCache().holds(-0.25f));
    EXPECT_EQ(effect.curveCache().size(), 1u);
    // clearCache leaves the curve alone.
    effect.clearCache();
    EXPECT_EQ(effect.curveCache().size(), 1u);
}

TEST(ContrastLumaEffect, NeutralStaysNeutralAndColourKeepsItsChroma) {
    const auto effect = makeEffect(effect_id::VUSKContrastLumaEffect, 80.0f);
    const auto in = rowImage({{0.3f, 0.3f, 0.3f}, {0.35f, 0.2f, 0.15f}, {0.1f, 0.15f, 0.3f}});
    const auto out = runEffect(*effect, in);
    const PixelRGB<float> grey = out->data()[0];
    EXPECT_NEAR(grey.g, grey.r, 1e-4f);
    EXPECT_NEAR(grey.b, grey.r, 1e-4f);
    EXPECT_LT(grey.r, 0.3f);  // below mid-grey lightness, more contrast darkens

    // Lightness follows the contrast curve; a and b stay (colours chosen to
    // stay below the knee of the sRGB curves, where the round trip is exact).
    const auto curve = makeContrastCurve(0.8f);
    // Pixel 0 is the grey checked above; only the two coloured pixels have a chroma to keep.
    for (int i = 1; i < 3; ++i) {
        const PixelRGB<float> p = in->data()[i], q = out->data()[i];
        float L0, a0, b0, L1, a1, b1;
        rgbToLab(&L0, &a0, &b0, p.r, p.g, p.b);
        rgbToLab(&L1, &a1, &b1, q.r, q.g, q.b);
        // Makes sure that the curve moves these colours clearly; with a tiny shift the checks
        // below would prove little.
        EXPECT_GT(std::fabs(L1 - L0), 3.0f) << i;
        // Lightness runs over 0..100 and the curve over 0..1, hence the scaling on the way in and
        // out.
        EXPECT_NEAR(L1, 100.0f * curve->lookup(L0 * 0.01f), 0.05f) << i;
        EXPECT_NEAR(a1, a0, 0.5f) << i;
        EXPECT_NEAR(b1, b0, 0.5f) << i;
    }
}

TEST(ContrastLumaEffect, LightnessAboveOneHundredComesBackAsWhite) {
    const auto effect = makeEffect(effect_id::VUSKContrastLumaEffect, 30.0f);
    // 1.6 lies above white, where the curve gives 1, so the lightness must land on 100 and not
    // beyond it.
    const PixelRGB<float> p = runEffect(*effect, greyRow({1.6f}))->data()[0];
    float L, a, b;
    rgbToLab(&L, &a, &b, p.r, p.g, p.b);
    EXPECT_NEAR(L, 100.0f, 0.05f);
}

}  // namespace
