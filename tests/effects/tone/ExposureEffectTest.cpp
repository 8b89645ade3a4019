/*
 * Checks the exposure effect from its slider through to pixel values: the parameter the factory
 * gives it, the gain that exposureGain derives from the slider, and the curve a run applies to
 * each channel. The pixel tests set the slider through makeEffect, send a one-row image through
 * runEffect and read the result from data(). The last two tests build an EffectCallContext by
 * hand, because they need an empty image and an output of the wrong size. Each test makes its own
 * effects, so no slider value carries over to another.
 */
#include "effects/tone/ExposureEffect.h"

#include <gtest/gtest.h>

#include <cmath>

#include "color/Curve.h"
#include "common/TestUtil.h"
#include "effects/EffectRun.h"
#include "frame/EffectIds.h"

namespace {

using namespace vusk;
using vusk::test::greyRow;
using vusk::test::makeEffect;
using vusk::test::runEffect;

struct Case {
    float slider, in, out;
};

TEST(ExposureEffect, FactoryMakesItWithOneSlider) {
    const auto effect = makeEffect(effect_id::VUSKExposureEffect, 0.0f);
    ASSERT_TRUE(effect);
    EXPECT_EQ(effect->id(), "VUSKExposureEffect");
    ASSERT_EQ(effect->parameters().size(), 1u);
    const Parameter& p = effect->parameters()[0];
    EXPECT_EQ(p.name(), "Exposure");
    EXPECT_EQ(p.minValue(), -100.0f);
    EXPECT_EQ(p.maxValue(), 100.0f);
    EXPECT_EQ(p.defaultValue(), 0.0f);
    EXPECT_FALSE(p.isHidden());
    // At the default of 0 the effect reports that it has nothing to do. The write through
    // parameters() below must be seen by the next query.
    EXPECT_FALSE(effect->isNeedProcessing());
    effect->parameters()[0].setValue(10.0f);
    EXPECT_TRUE(effect->isNeedProcessing());
}

// The gain is linear on either side of 0 but with two slopes: 50 steps down take off 0.2 (1.0 to
// 0.8), 50 steps up add 0.28 (1.0 to 1.28).
TEST(ExposureEffect, GainIsSteeperAboveTheMiddle) {
    ExposureEffect effect;
    for (const auto& [slider, gain] : {std::pair{-100.0f, 0.6f}, std::pair{-50.0f, 0.8f}, std::pair{0.0f, 1.0f},
                                       std::pair{50.0f, 1.28f}, std::pair{100.0f, 1.56f}}) {
        effect.parameters()[0].setValue(slider);
        EXPECT_NEAR(exposureGain(effect.parameters()), gain, 1e-6f) << slider;
    }
}

TEST(ExposureEffect, ValueTable) {
    const Case cases[] = {
        // Black lifts, everything above 1 is compressed onto the straight extension.
        {100, 0.0f, 0.131f},   {100, 0.18f, 0.903f}, {100, 0.5f, 1.041f},  {100, 1.0f, 1.056f},  {100, 2.0f, 1.068f},
        {-100, 0.0f, 0.0f},    {-100, 0.05f, 0.0f},  {-100, 0.1f, 0.0f},   {-100, 0.18f, 0.0f},  {-100, 0.5f, 0.033f},
        {-100, 0.85f, 0.103f}, {-100, 1.0f, 0.211f}, {-100, 1.5f, 0.573f}, {-50, 0.18f, 0.050f}, {50, 0.18f, 0.546f},
        {-50, 1.0f, 0.685f},   {50, 1.0f, 1.052f},   {0, 1.5f, 1.5f},
    };
    for (const Case& c : cases) {
        const auto effect = makeEffect(effect_id::VUSKExposureEffect, c.slider);
        const auto out = runEffect(*effect, greyRow({c.in}));
        const PixelRGB<float> p = out->data()[0];
        EXPECT_NEAR(p.r, c.out, 0.002f) << "Exposure " << c.slider << " at " << c.in;
        EXPECT_EQ(p.r, p.g);
        EXPECT_EQ(p.r, p.b);
    }
}

TEST(ExposureEffect, ZeroIsTheIdentityOnTheUnitRange) {
    std::vector<float> values;
    for (int i = 0; i <= 1000; ++i) values.push_back(i / 1000.0f);
    const auto effect = makeEffect(effect_id::VUSKExposureEffect, 0.0f);
    const auto out = runEffect(*effect, greyRow(values));
    for (std::size_t i = 0; i < values.size(); ++i) ASSERT_NEAR(out->data()[i].r, values[i], 1e-4f) << values[i];
}

TEST(ExposureEffect, BelowZeroContinuesTheFirstTableSegment) {
    const auto effect = makeEffect(effect_id::VUSKExposureEffect, 0.0f);
    // The second input is one table step above 0, so v1 - v0 is the rise over the first segment.
    // The third lies 0.1 * 16382 = 1638.2 such steps below 0, and the expectation extends the
    // segment that far.
    const auto out = runEffect(*effect, greyRow({0.0f, grfx::curve_t::kSampleStep, -0.1f}));
    const float v0 = out->data()[0].r, v1 = out->data()[1].r;
    EXPECT_NEAR(out->data()[2].r, v0 - 0.1f * 16382.0f * (v1 - v0), 1e-5f);
    // The slope of that one segment carries the tables' quantisation.
    EXPECT_NEAR(out->data()[2].r, -0.1f, 0.015f);
}

TEST(ExposureEffect, ChannelsAreIndependentAndAboveOneKeepsRising) {
    const auto effect = makeEffect(effect_id::VUSKExposureEffect, 60.0f);
    // The same three values sit in rotated channels of the first two pixels, so equal outputs show
    // that a result depends on neither its channel nor its neighbours.
    const auto out =
        runEffect(*effect, vusk::test::rowImage({{0.2f, 0.6f, 1.4f}, {0.6f, 1.4f, 0.2f}, {3.0f, 3.0f, 3.0f}}));
    const PixelRGB<float>* p = out->data();
    EXPECT_EQ(p[0].r, p[1].b);
    EXPECT_EQ(p[0].g, p[1].r);
    EXPECT_EQ(p[0].b, p[1].g);
    EXPECT_GT(p[2].r, p[0].b);
    EXPECT_TRUE(std::isfinite(p[2].r));
}

TEST(ExposureEffect, EmptyImageRunsNothing) {
    const auto effect = makeEffect(effect_id::VUSKExposureEffect, 50.0f);
    auto empty = std::make_shared<vusk::test::RgbImage>(_Size<int>(0, 7), TOLVA_RGB);
    EffectCallContext ctx(empty, empty, nullptr, {}, nullptr, nullptr);
    EXPECT_TRUE(effect->processImageWrapper(ctx));
}

TEST(ExposureEffect, OutputOfAnotherSizeIsRefused) {
    const auto effect = makeEffect(effect_id::VUSKExposureEffect, 50.0f);
    auto in = greyRow({0.1f, 0.2f, 0.3f, 0.4f});
    // The fill of 7 is a marker: finding it again after the call proves that the refused run wrote
    // nothing.
    auto out = std::make_shared<vusk::test::RgbImage>(_Size<int>(2, 1), PixelRGB<float>(7.0f), TOLVA_RGB);
    EffectCallContext ctx(in, out, nullptr, {}, nullptr, nullptr);
    bool ok = true;
    const std::string err = vusk::test::captureStderr([&] { ok = effect->processImageWrapper(ctx); });
    EXPECT_FALSE(ok);
    EXPECT_NE(err.find("output image size differs from the input image size"), std::string::npos) << err;
    EXPECT_EQ(out->data()[0].r, 7.0f);
    EXPECT_EQ(out->data()[1].r, 7.0f);
}

}  // namespace
