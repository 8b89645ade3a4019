/*
 * Runs the saturation effect on single colours, grey ramps and random images and compares the
 * pixels with known results. Effects are created through the factory by id, with the amount
 * written to their first parameter, and are then run through a helper or with a hand-built call
 * context. The remaining tests cover how the effect treats the region, the OpenCL setting and an
 * output of the wrong size.
 */
#include "effects/color/SaturationEffect.h"

#include <gtest/gtest.h>

#include <limits>

#include "effects/EffectTestImages.h"
#include "common/TestUtil.h"
#include "frame/EffectIds.h"
#include "frame/Settings.h"
#include "gpu/CLManagers.h"
#include "processing/EffectFactory.h"

namespace {

using namespace vusk;
using namespace vusk::test;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The amount goes to the parameter at index 0, so the effect must keep its amount first. An id the
// factory cannot make gives null, which is passed on to the caller.
std::shared_ptr<Effect> makeEffect(const std::string& id, float value) {
    auto effect = EffectFactory::instance().makeEffectWithID(id, nullptr);
    if (effect) effect->parameters()[0].setValue(value);
    return effect;
}

std::shared_ptr<RgbImage> row(const std::vector<PixelRGB<float>>& pixels) {
    auto image = makeImage(static_cast<int>(pixels.size()), 1);
    for (std::size_t i = 0; i < pixels.size(); ++i) image->data()[i] = pixels[i];
    return image;
}

// Each channel moves away from or towards the pixel's grey by the factor 1 + value / 100 and is
// then clamped to 0..1. For (0.2, 0.4, 0.6) the grey is 0.437, so at 100 the factor is 2: red
// becomes 0.437 - 0.474, clamped to 0, green 0.363 and blue 0.763. The rows with value 0 show that
// clamping happens even without a change of saturation.
TEST(Saturation, AmountsOnKnownColours) {
    struct Case {
        float value;
        PixelRGB<float> in, expected;
    } cases[] = {
        {-100, {0.2f, 0.4f, 0.6f}, PixelRGB<float>(0.437f)},
        {100, {0.2f, 0.4f, 0.6f}, {0.0f, 0.363f, 0.763f}},
        {100, {0.9f, 0.5f, 0.1f}, {1.0f, 0.574f, 0.0f}},
        {-50, {1.0f, 0.0f, 0.0f}, {0.557f, 0.057f, 0.057f}},
        {0, {1.5f, -0.2f, 0.5f}, {1.0f, 0.0f, 0.5f}},
        {0, {0.5f, 0.5f, kNaN}, {0.0f, 0.0f, 0.0f}},  // a NaN makes the grey NaN
        {0, {0.3f, 0.6f, 0.9f}, {0.3f, 0.6f, 0.9f}},
    };
    for (const auto& c : cases) {
        auto effect = makeEffect(effect_id::VUSKSaturationEffect, c.value);
        ASSERT_TRUE(effect);
        const auto out = runEffect(*effect, row({c.in}));
        EXPECT_NEAR(out->data()[0].r, c.expected.r, 1e-5f) << c.value;
        EXPECT_NEAR(out->data()[0].g, c.expected.g, 1e-5f) << c.value;
        EXPECT_NEAR(out->data()[0].b, c.expected.b, 1e-5f) << c.value;
    }
}

// In a grey pixel each channel equals the grey, so there is no difference to scale and no amount
// may tint or shift it.
TEST(Saturation, GreysStayForEveryAmountAndTheDefaultNeedsNoRun) {
    for (float value : {-100.0f, -30.0f, 0.0f, 45.0f, 100.0f}) {
        auto effect = makeEffect(effect_id::VUSKSaturationEffect, value);
        // Only the neutral amount 0 reports that no run is needed. The effect is still run below,
        // because a caller may do so and must get the greys back.
        EXPECT_EQ(effect->isNeedProcessing(), value != 0.0f);
        const auto out = runEffect(*effect, greyRamp(9, 1, 0.0f, 1.0f));
        for (int x = 0; x < 9; ++x) {
            const float v = float(x) / 8.0f;
            EXPECT_NEAR(out->at(x, 0).r, v, 1e-6f);
            EXPECT_NEAR(out->at(x, 0).g, v, 1e-6f);
            EXPECT_NEAR(out->at(x, 0).b, v, 1e-6f);
        }
    }
}

// The context names a 2 x 2 region and uses one image as input and output, yet all 35 pixels must
// match a separate full run exactly. A pixel must therefore not depend on neighbours that were
// already overwritten.
TEST(Saturation, WholeImageInPlaceWhateverTheRegion) {
    auto effect = makeEffect(effect_id::VUSKSaturationEffect, 60);
    const auto in = makeRandomImage(7, 5, 11);
    const auto expected = runEffect(*effect, in);
    auto image = std::make_shared<RgbImage>(*in);
    EffectCallContext ctx(image, image, nullptr, {1, 1, 2, 2}, nullptr, nullptr);
    EXPECT_TRUE(effect->processImageWrapper(ctx));
    for (int i = 0; i < 35; ++i) EXPECT_EQ(image->data()[i], expected->data()[i]);
}

TEST(Saturation, WithoutAnOpenCLContextTheSwitchIsNotRead) {
    if (!CLContextsManager::instance().empty())
        GTEST_SKIP() << "an OpenCL device is listed here; the switch is read when one is";
    // The setting has to be absent beforehand, or its absence after the effect is made would say
    // nothing about that step.
    ASSERT_FALSE(hasSetting(kOpenCLEnableSetting));
    const auto effect = makeEffect(effect_id::VUSKSaturationEffect, 10);
    EXPECT_FALSE(hasSetting(kOpenCLEnableSetting));
    EXPECT_FALSE(std::static_pointer_cast<SaturationEffect>(effect)->usesOpenCL());
}

TEST(Saturation, RefusesAnOutputOfAnotherSize) {
    auto effect = makeEffect(effect_id::VUSKSaturationEffect, 10);
    auto in = makeImage(4, 4, PixelRGB<float>(0.5f));
    auto out = makeImage(5, 4, PixelRGB<float>(0.25f));
    EffectCallContext ctx(in, out, nullptr, in->rect(), nullptr, nullptr);
    // Starts as true, so the false expected below can only come from the call.
    bool ok = true;
    const std::string err = captureStderr([&] { ok = effect->processImage(ctx); });
    EXPECT_FALSE(ok);
    EXPECT_NE(err.find("Output image doesn't match the input image"), std::string::npos);
    EXPECT_EQ(out->at(0, 0), PixelRGB<float>(0.25f));
}

}  // namespace
