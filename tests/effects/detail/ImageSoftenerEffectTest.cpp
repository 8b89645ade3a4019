/*
 * Checks the softener, which runs a guided filter and mixes the result with the input by Amount.
 * softenerFilter turns the Radius and Epsilon sliders and the picture's size into a pixel radius
 * and a sigma. The pixel tests build their expected picture from guidedFilter with those values
 * worked out by hand.
 */
#include <gtest/gtest.h>

#include <vector>

#include "effects/EffectTestImages.h"
#include "effects/detail/ImageSoftenerEffect.h"
#include "filters/GuidedFilter.h"

namespace vusk {
namespace {

using test::RgbImage;

TEST(ImageSoftenerEffect, RadiusFollowsTheShortSideAndSigmaTheEpsilonSlider) {
    struct Case {
        const char* what;
        int w, h;
        float epsilon, radius;
        float pixels, sigma;
    };
    // Radius maps 0 to 100 onto 5 to 50 pixels at a 1080 short side and scales with that side,
    // dropping the fraction: slider 50 gives 27.5, so 27. Sigma is linear in two pieces, 0.01 to
    // 0.16 up to slider 50 and on to 0.6 at 100; slider 75 gives 0.16 + 0.44 / 2 = 0.38.
    const Case cases[] = {
        {"1080 short side, slider 100", 1920, 1080, 5, 100, 50, 0.025f},
        {"1080 short side, default", 1080, 1620, 5, 50, 27, 0.025f},
        {"1080 short side, slider 0", 1080, 1080, 0, 0, 5, 0.01f},
        {"540 short side", 540, 2000, 50, 100, 25, 0.16f},
        {"below 1080 / R", 21, 300, 100, 100, 0, 0.6f},
        {"epsilon on the upper half", 1080, 1080, 75, 50, 27, 0.38f},
    };
    for (const Case& c : cases) {
        ImageSoftenerEffect effect;
        test::setSlider(effect, "Epsilon", c.epsilon);
        test::setSlider(effect, "Radius", c.radius);
        const SoftenerFilter f = softenerFilter(effect.parameters(), c.w, c.h);
        EXPECT_EQ(f.radius, c.pixels) << c.what;
        EXPECT_NEAR(f.sigma, c.sigma, 1e-6f) << c.what;
    }
}

TEST(ImageSoftenerEffect, AmountMixesTheGuidedFilterWithTheInput) {
    // 216 short side with Radius 100: r = 10.
    const auto in = test::makeImage(216, 240, [](int x, int y) {
        // A 0.5 step at row 120 with a red ripple of at most 0.12, so the filter meets both an
        // edge and fine texture.
        const float base = y < 120 ? 0.25f : 0.75f;
        return PixelRGB<float>(base + 0.04f * float((x * 5 + y) % 4), base, base);
    });
    std::vector<PixelRGB<float>> filtered(in->area());
    // Epsilon 50 maps to the 0.16 passed here.
    guidedFilter(in->data(), filtered.data(), 216, 240, 10.0f, 0.16f);
    for (float amount : {100.0f, 50.0f, 20.0f}) {
        ImageSoftenerEffect effect;
        test::setSlider(effect, "Amount", amount);
        test::setSlider(effect, "Epsilon", 50);
        test::setSlider(effect, "Radius", 100);
        auto ctx = test::callOn(in);
        ASSERT_TRUE(effect.processImage(ctx));
        const float a = amount / 100.0f;
        for (std::size_t i = 0; i < in->area(); ++i) {
            const PixelRGB<float>& s = in->data()[i];
            const PixelRGB<float>& f = filtered[i];
            const PixelRGB<float> want =
                amount == 100.0f ? f
                                 : PixelRGB<float>((f.r - s.r) * a + s.r, (f.g - s.g) * a + s.g, (f.b - s.b) * a + s.b);
            // At 100 the filtered pixel must come through bit for bit; mixing would add rounding.
            if (amount == 100.0f) {
                ASSERT_EQ(ctx.outImage->data()[i], want) << i;
            } else {
                test::expectPixelNear(ctx.outImage->data()[i], want, 1e-6f);
            }
        }
    }
}

TEST(ImageSoftenerEffect, ShortSideBelowTheRadiusStepLeavesTheImage) {
    // 1080 / 50 = 21.6: a 21-pixel short side truncates r to 0.
    const auto in = test::makeRandomImage(21, 60, 17);
    ImageSoftenerEffect effect;
    test::setSlider(effect, "Amount", 100);
    test::setSlider(effect, "Radius", 100);
    auto ctx = test::callOn(in);
    ASSERT_TRUE(effect.processImage(ctx));
    for (std::size_t i = 0; i < in->area(); ++i) test::expectPixelNear(ctx.outImage->data()[i], in->data()[i], 1e-6f);
}

}  // namespace
}  // namespace vusk
