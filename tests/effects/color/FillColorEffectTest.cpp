/*
 * Checks an effect that lays one colour over the image with a given opacity. The colour can come
 * from an explicit parameter list, from a numbered preset converted to the working space, or from
 * the factory's defaults, and the tests cover these three routes. The last test calls processImage
 * directly to see the refusal of a wrongly sized output and to confirm that the buffer is left as
 * it was.
 */
#include "effects/color/FillColorEffect.h"

#include <gtest/gtest.h>

#include "effects/EffectTestImages.h"
#include "common/TestUtil.h"
#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"

namespace {

using namespace vusk;
using namespace vusk::test;

// The order R, G, B, A matters, since the tests below read the parameters back by position.
std::vector<Parameter> fill(float r, float g, float b, float a) {
    return {Parameter("R", 0, 1, r), Parameter("G", 0, 1, g), Parameter("B", 0, 1, b), Parameter("A", 0, 1, a)};
}

TEST(FillColor, MixesByOpacityAndReplacesWhenOpaque) {
    const PixelRGB<float> in{0.2f, 0.4f, 0.6f};
    struct Case {
        float a;
        PixelRGB<float> expected;
    } cases[] = {
        {0.0f, in},
        {0.5f, {0.6f, 0.2f, 0.3f}},
        {1.0f, {1.0f, 0.0f, 0.0f}},
    };
    for (const auto& c : cases) {
        FillColorEffect effect(fill(1, 0, 0, c.a));
        const auto out = runEffect(effect, makeImage(3, 2, in));
        for (int i = 0; i < 6; ++i) {
            EXPECT_NEAR(out->data()[i].r, c.expected.r, 1e-6f) << c.a;
            EXPECT_NEAR(out->data()[i].g, c.expected.g, 1e-6f) << c.a;
            EXPECT_NEAR(out->data()[i].b, c.expected.b, 1e-6f) << c.a;
        }
        if (c.a == 1.0f) {
            // Opaque fill must store the colour itself. Blending could leave a rounding error,
            // which the tolerance above would hide.
            EXPECT_EQ(out->data()[0], c.expected);  // exactly the colour
        }
    }
}

TEST(FillColor, PresetsAreConvertedToTheWorkingSpace) {
    struct Case {
        int preset;
        PixelRGB<float> colour;
        float a, tolerance;
        // Presets 0, 1 and 5 are black, white and fully transparent. Numbers outside the known
        // set, such as 7 and -1, still build a usable effect, but with all four parameters at 0
        // and a warning on standard error. White gets a wider tolerance because the conversion to
        // the working space does not land on exactly 1.
        bool warns;
    } cases[] = {
        {0, {0, 0, 0}, 1, 1e-4f, false}, {1, {1, 1, 1}, 1, 2e-3f, false}, {5, {0, 0, 0}, 0, 1e-4f, false},
        {7, {0, 0, 0}, 0, 0, true},      {-1, {0, 0, 0}, 0, 0, true},
    };
    for (const auto& c : cases) {
        std::unique_ptr<FillColorEffect> effect;
        // Construction happens inside the capture because the warning is printed by the
        // constructor.
        const std::string err = captureStderr([&] { effect = std::make_unique<FillColorEffect>(c.preset); });
        EXPECT_EQ(err == "Warning! Unimplented parameter!!!\n", c.warns) << c.preset << err;
        const auto& p = effect->parameters();
        ASSERT_EQ(p.size(), 4u);
        EXPECT_EQ(p[0].name(), "R");
        EXPECT_EQ(p[3].name(), "A");
        EXPECT_NEAR(p[0].value(), c.colour.r, c.tolerance) << c.preset;
        EXPECT_NEAR(p[1].value(), c.colour.g, c.tolerance) << c.preset;
        EXPECT_NEAR(p[2].value(), c.colour.b, c.tolerance) << c.preset;
        EXPECT_EQ(p[3].value(), c.a) << c.preset;
    }
    // Red in TolvaRGB keeps some green and blue out of its wider gamut's reach.
    const FillColorEffect red(2);
    EXPECT_GT(red.parameters()[0].value(), 0.5f);
    EXPECT_LT(red.parameters()[1].value(), red.parameters()[0].value());
}

TEST(FillColor, FactoryEffectIsTransparentAndUnconverted) {
    auto effect = EffectFactory::instance().makeEffectWithID(effect_id::VUSKFillColorEffect, nullptr);
    ASSERT_TRUE(effect);
    // All four values are 0, opacity included, so the effect has nothing to do and the copy below
    // must be exact, out-of-range channels included.
    for (const auto& p : effect->parameters()) EXPECT_EQ(p.value(), 0.0f) << p.name();
    EXPECT_FALSE(effect->isNeedProcessing());
    const auto in = makeRandomImage(4, 4, 3, -0.5f, 1.5f);
    const auto out = runEffect(*effect, in);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(out->data()[i], in->data()[i]);
}

TEST(FillColor, RefusesAnOutputOfAnotherSize) {
    FillColorEffect effect(2);
    auto in = makeImage(4, 4, PixelRGB<float>(0.5f));
    // One row fewer than the input, filled with 0.25 so that a write before the size check would
    // show.
    auto out = makeImage(4, 3, PixelRGB<float>(0.25f));
    EffectCallContext ctx(in, out, nullptr, in->rect(), nullptr, nullptr);
    bool ok = true;
    const std::string err = captureStderr([&] { ok = effect.processImage(ctx); });
    EXPECT_FALSE(ok);
    EXPECT_NE(err.find("Output image doesn't match the input image"), std::string::npos);
    EXPECT_EQ(out->at(0, 0), PixelRGB<float>(0.25f));
}

}  // namespace
