/*
 * Checks the sharpener, which raises luma by its difference from a blurred copy and then adds back
 * what the input had above 1. Amount scales the difference, while Dehalo and Masking weaken the
 * response. The tests switch parts off through the sliders until the expected pixel can be written
 * as a short formula. The last two cover how the blur radius scales with width and how many
 * regions' results are kept.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "color/FilterHelpers.h"
#include "common/WorkCountsOf.h"
#include "effects/EffectTestImages.h"
#include "effects/detail/SharpenEffect.h"

namespace vusk {
namespace {

using test::RgbImage;

std::shared_ptr<RgbImage> run(SharpenEffect& effect, std::shared_ptr<const RgbImage> input) {
    effect.setContext(test::previewContext(input));
    // The input is moved here, so setContext has to come first.
    EffectCallContext ctx = test::callOn(std::move(input));
    EXPECT_TRUE(effect.processImage(ctx));
    return ctx.outImage;
}

// Written as !(v > 0) so that NaN gives 0 too, as each comparison with NaN is false.
float clampUnitOf(float v) { return !(v > 0.0f) ? 0.0f : std::min(v, 1.0f); }

TEST(SharpenEffect, WithoutAResponseItGivesTheClampedInputPlusItsExcess) {
    // Textured, with channels below 0, above 1 and above 2.
    auto input = test::makeRandomImage(32, 20, 7, -0.5f, 3.0f);
    input->at(4, 4) = {1.7f, 3.0f, 0.5f};
    struct Case {
        const char* what;
        float amount, dehalo, masking;
    };
    const Case cases[] = {
        {"Amount 0", 0.0f, 50.0f, 35.0f},
        {"Amount 0, masking off", 0.0f, 50.0f, 0.0f},
        {"Dehalo 100 cuts every response", 100.0f, 100.0f, 35.0f},
        {"Dehalo 100 at the top masking", 60.0f, 100.0f, 100.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SharpenEffect effect;
        test::setSlider(effect, "Amount", c.amount);
        test::setSlider(effect, "Dehalo", c.dehalo);
        test::setSlider(effect, "Masking", c.masking);
        auto out = run(effect, input);
        for (std::size_t i = 0; i < input->area(); ++i) {
            const PixelRGB<float> p = input->data()[i];
            // The excess over 1 is itself clamped to 1: 1.7 gives 1 + 0.7, 3.0 gives 1 + 1 = 2 and
            // -0.5 gives 0.
            auto want = [](float v) { return clampUnitOf(v) + clampUnitOf(v - 1.0f); };
            test::expectPixelNear(out->data()[i], {want(p.r), want(p.g), want(p.b)}, 3e-4f);
        }
        // 1.7 keeps its 0.7 above 1; 3.0 comes out at 2.
        test::expectPixelNear(out->at(4, 4), {1.7f, 2.0f, 0.5f}, 3e-4f);
    }
}

TEST(SharpenEffect, DehaloZeroRaisesLumaByItsDifferenceFromTheBlur) {
    // Grey pixels keep no chroma, so each channel is the sharpened luma.
    auto input = test::checkerboard(24, 16, 2, 0.3f, 0.6f);
    SharpenEffect effect;
    test::setSlider(effect, "Amount", 50.0f);  // a = 8
    test::setSlider(effect, "Dehalo", 0.0f);   // the identity response
    test::setSlider(effect, "Masking", 0.0f);  // weight 1
    auto out = run(effect, input);
    auto blurred = test::makeImage(24, 16);
    // The target comes first here, unlike in gaussianBlurIpp. At width 24 the radius stays 0.6.
    gaussianBlurRgbIpp(blurred->data(), input->data(), 24, 16, sharpenRadius(0.6f, 1.0f, 24));
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 24; ++x) {
            const float Y = input->at(x, y).g, Yb = blurred->at(x, y).g;
            // With Y 0.6 and a blurred 0.55 the factor is 0.05 * 8 + 1 = 1.4, so the pixel rises
            // to 0.84.
            const float want = clampUnitOf(((Y - Yb) * 8.0f + 1.0f) * Y);
            EXPECT_NEAR(out->at(x, y).g, want, 2e-4f) << x << "," << y;
        }
}

TEST(SharpenEffect, TheBlurRadiusGrowsWithWidthsAbove1024) {
    struct Case {
        float r, scale;
        int width;
        float radius;
    };
    // The radius is r * scale * max(1, width / 1024): 0.6 * 4 = 2.4 at 4096, while 512 doesn't
    // shrink 1.5 * 2 = 3.
    const Case cases[] = {
        {0.6f, 1.0f, 800, 0.6f},
        {0.6f, 1.0f, 1024, 0.6f},
        {0.6f, 1.0f, 4096, 2.4f},
        {1.5f, 2.0f, 512, 3.0f},
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(sharpenRadius(c.r, c.scale, c.width), c.radius) << c.width;
}

TEST(SharpenEffect, SixRegionsInTurnRecomputeTheFirst) {
    auto input = test::makeRandomImage(20, 12, 3);
    SharpenEffect effect;
    effect.setContext(test::previewContext(input));
    test::setSlider(effect, "Amount", 40.0f);
    auto runAt = [&](int x) {
        // Just the region's x differs between runs, so equal pixels at another place must count as
        // another result.
        EffectCallContext ctx = test::callOn(input, {x, 0, 20, 12});
        EXPECT_TRUE(effect.processImage(ctx));
    };
    for (int x = 0; x < 6; ++x) runAt(x);
    EXPECT_EQ(test::computations(&effect), 6u);
    // Five results are kept, those of 1 to 5: region 5 is a hit, while region 0 was dropped when 5
    // came in and is computed again.
    runAt(5);
    EXPECT_EQ(test::computations(&effect), 6u);
    runAt(0);
    EXPECT_EQ(test::computations(&effect), 7u);
}

}  // namespace
}  // namespace vusk
