/*
 * Runs the shadows effect on small synthetic images and checks which pixels change. Most tests go
 * through a helper that makes a fresh effect, sets the one slider and returns a new image, so no
 * state passes between runs. Pixels outside the shadow mask are compared exactly, not within a
 * tolerance, because the effect must leave them untouched. The last test bypasses the helper to
 * let input and output share one buffer.
 */
#include "effects/tone/ShadowsEffect.h"

#include <gtest/gtest.h>

#include <memory>

#include "effects/EffectTestImages.h"

namespace vusk {
namespace {

using test::makeImage;
using test::RgbImage;
using test::setSlider;

std::shared_ptr<RgbImage> runShadows(float slider, const std::shared_ptr<const RgbImage>& input) {
    ShadowsEffect effect;
    setSlider(effect, "Shadows", slider);
    return test::runEffect(effect, input);
}

TEST(ShadowsEffect, ZeroCopiesAndBrightFlatPatchesKeepTheirValues) {
    const auto ramp = test::greyRamp(40, 8, 0.0f, 0.9f);
    struct Case {
        const char* name;
        float slider;
        std::shared_ptr<RgbImage> input;
    };
    // The ramp reaches down to black, so only slider 0 can leave it unchanged; the flat patches
    // are bright enough to keep their values at strong settings of either sign.
    const Case cases[] = {
        {"slider 0 on a ramp", 0.0f, ramp},
        {"a bright flat patch, lifted", 100.0f, makeImage(40, 8, PixelRGB<float>(0.3f, 0.25f, 0.2f))},
        {"a bright flat patch, deepened", -100.0f, makeImage(40, 8, PixelRGB<float>(0.8f))},
        {"above 1 outside the mask", 60.0f, makeImage(40, 8, PixelRGB<float>(1.5f, 1.2f, 3.0f))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto out = runShadows(c.slider, c.input);
        for (std::size_t i = 0; i < c.input->area(); ++i) ASSERT_EQ(out->data()[i], c.input->data()[i]) << i;
    }
}

TEST(ShadowsEffect, InsideTheMaskValuesEndUpWithinZeroToOne) {
    // Channel mean 0: mask 1, so the detail step's clamp decides.
    const auto in = makeImage(24, 6, [](int x, int) {
        // Red alternates between 2.0 and 2.5, and green and blue are each minus half of it, so the
        // three sum to exactly 0. The result must have red cut to 1 and green raised from -1 or
        // -1.25 into the range.
        const float r = 2.0f + 0.5f * float(x % 2);
        return PixelRGB<float>(r, -0.5f * r, -0.5f * r);
    });
    const auto out = runShadows(30.0f, in);
    for (std::size_t i = 0; i < in->area(); ++i) {
        EXPECT_EQ(out->data()[i].r, 1.0f) << i;
        EXPECT_GE(out->data()[i].g, 0.0f) << i;
        EXPECT_LE(out->data()[i].g, 1.0f) << i;
    }
}

TEST(ShadowsEffect, LiftsAndDeepensTheShadowsOnly) {
    // Dark left part, bright right part; a small image: no blur (radius 0).
    const auto in = makeImage(40, 8, [](int x, int y) {
        // The dark part rises from 0.05 at (0, 0) to 0.102 at (19, 7), which gives the effect a
        // slope to work on rather than a flat patch.
        const float v = x < 20 ? 0.05f + 0.002f * float(x + y) : 0.7f;
        return PixelRGB<float>(v);
    });
    const auto up = runShadows(100.0f, in), down = runShadows(-100.0f, in);
    EXPECT_GT(up->at(5, 4).g, in->at(5, 4).g);
    EXPECT_LT(down->at(5, 4).g, in->at(5, 4).g);
    // Without blur the mask does not reach over the edge.
    for (int x = 20; x < 40; ++x) {
        EXPECT_EQ(up->at(x, 4), in->at(x, 4)) << x;
        EXPECT_EQ(down->at(x, 4), in->at(x, 4)) << x;
    }
}

TEST(ShadowsEffect, AWideImageBlursTheMaskOverBrightNeighbours) {
    // Columns alternately black and bright: on a small image the bright ones
    // keep their value, on a wide one the blurred mask reaches them.
    const auto columns = [](int w) {
        return makeImage(w, 4, [](int x, int) { return PixelRGB<float>(x % 2 == 0 ? 0.0f : 0.5f); });
    };
    struct Case {
        int width;
        bool brightKept;
    };
    const Case cases[] = {{60, true}, {1200, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        const auto in = columns(c.width);
        const auto out = runShadows(80.0f, in);
        bool kept = true;
        // Only the odd, bright columns count. One changed column is enough to clear the flag, so
        // the wide case asks that the blur reaches some of them, not each one.
        for (int x = 1; x < c.width; x += 2) kept = kept && out->at(x, 2) == in->at(x, 2);
        EXPECT_EQ(kept, c.brightKept);
    }
}

TEST(ShadowsEffect, TheOutputMayBeTheInput) {
    const auto in = test::greyRamp(64, 16, 0.0f, 0.5f);
    const auto expected = runShadows(70.0f, in);
    // The copy is overwritten in place, so the expected result comes from a separate run on the
    // untouched original. An effect that read neighbours already written would differ from it.
    auto image = in->copy();
    ShadowsEffect effect;
    setSlider(effect, "Shadows", 70.0f);
    EffectCallContext ctx(image, image, nullptr, image->rect(), nullptr, nullptr);
    ASSERT_TRUE(effect.processImageWrapper(ctx));
    for (std::size_t i = 0; i < in->area(); ++i) ASSERT_EQ(image->data()[i], expected->data()[i]) << i;
}

}  // namespace
}  // namespace vusk
