/*
 * Checks how the gaussian blur picks its sigma and kernel and whether its output matches a
 * reference blur. gaussianBlurPlan turns the image sizes, the region and a strength into either a
 * direct blur or a blur on a reduced copy. The table test pins those numbers; the other tests run
 * the whole effect through runGaussian and compare its pixels with gaussianBlurIpp or with the
 * input. Sliders take 0 to 100 while the plan takes the mapped strength, so tests that call the
 * plan themselves go through strength() first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "color/FilterHelpers.h"
#include "effects/EffectTestImages.h"
#include "effects/detail/GaussianBlurEffect.h"

namespace vusk {
namespace {

using test::RgbImage;

// The mapped "Amount": 0.5 at 0, 20 at 100, linear.
float strength(float amount) { return 0.5f + 19.5f * amount / 100.0f; }

TEST(GaussianBlurEffect, PlanSwitchesToAReducedCopyPastHalfWidth30) {
    struct Case {
        const char* what;
        _Size<int> input;
        _Size<int> source;  // 0 x 0: no source image
        _Rect<int> region;
        float amount;
        int halfWidth;
        float sigma;
        int reduction;  // 1: direct
        _Size<int> reducedSize;
        int reducedHalfWidth;
        float reducedSigma;
    };
    // clang-format off
    const Case cases[] = {
        {"4000 x 6000 at Amount 20", {4000, 6000}, {4000, 6000}, {0, 0, 4000, 6000}, 20, 65, 16.296f, 13, {307, 461},
         5, 1.2535f},
        {"4000 x 6000 at Amount 1", {4000, 6000}, {4000, 6000}, {0, 0, 4000, 6000}, 1, 10, 2.574f, 1, {}, 0, 0},
        {"half width 30 stays direct", {803, 900}, {803, 900}, {0, 0, 803, 900}, 50, 30, 7.621f, 1, {}, 0, 0},
        {"half width 31 is reduced", {830, 900}, {830, 900}, {0, 0, 830, 900}, 50, 31, 7.877f, 6, {138, 150}, 5,
         1.3129f},
        {"a preview of the whole source uses its own short side", {400, 600}, {4000, 6000}, {0, 0, 4000, 6000}, 20,
         6, 1.6296f, 1, {}, 0, 0},
        {"a region takes the source's short side", {240, 200}, {4000, 6000}, {0, 0, 2000, 1700}, 100, 35, 8.8889f,
         7, {34, 28}, 5, 1.2698f},
        {"no source image", {1080, 2000}, {0, 0}, {0, 0, 50, 50}, 50, 41, 10.25f, 8, {135, 250}, 5, 1.2813f},
        {"region without width", {1080, 2000}, {4000, 6000}, {0, 0, 0, 0}, 50, 41, 10.25f, 8, {135, 250}, 5,
         1.2813f},
        {"a strip narrower than the reduced kernel stays direct", {5, 400}, {4000, 6000}, {0, 0, 25, 2000}, 100, 59,
         14.815f, 1, {}, 0, 0},
        {"tiny sigma keeps half width 1", {30, 30}, {30, 30}, {0, 0, 30, 30}, 1, 1, 0.0193f, 1, {}, 0, 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        const auto source = c.source.width ? test::fakeSourceImage(c.source.width, c.source.height) : nullptr;
        const GaussianBlurPlan plan = gaussianBlurPlan(c.input, source, c.region, strength(c.amount));
        EXPECT_EQ(plan.halfWidth, c.halfWidth) << c.what;
        EXPECT_NEAR(plan.sigma, c.sigma, 1e-3f) << c.what;
        EXPECT_EQ(plan.reduction, c.reduction) << c.what;
        // The reduced fields are compared just for reduced plans; the direct rows hold
        // placeholders there.
        if (!plan.reduced()) continue;
        EXPECT_EQ(plan.reducedSize, c.reducedSize) << c.what;
        EXPECT_EQ(2 * plan.reducedHalfWidth + 1, 2 * c.reducedHalfWidth + 1) << c.what;
        EXPECT_NEAR(plan.reducedSigma, c.reducedSigma, 1e-3f) << c.what;
    }
}

// The context is taken by value, so the result has to be handed back through outImage. Each call
// builds a new effect, which keeps slider settings from leaking between cases.
std::shared_ptr<RgbImage> runGaussian(float opacity, float amount, EffectCallContext ctx) {
    GaussianBlurEffect effect;
    test::setSlider(effect, "Opacity", opacity);
    test::setSlider(effect, "Amount", amount);
    EXPECT_TRUE(effect.processImage(ctx));
    return ctx.outImage;
}

TEST(GaussianBlurEffect, DirectPathIsTheGaussianMixedByOpacity) {
    // A region of a source with a 1080 short side, at full size: sigma is the
    // strength, 0.695 at Amount 1, half width 2.
    const auto in = test::makeRandomImage(108, 60, 31);
    const auto source = test::fakeSourceImage(1080, 1620);
    std::vector<PixelRGB<float>> blur(in->area());
    ASSERT_TRUE(gaussianBlurIpp(in->data(), blur.data(), in->size(), 3, 2 * 2 + 1, 0.695f));
    for (float opacity : {100.0f, 40.0f}) {
        const auto out = runGaussian(opacity, 1, test::callOn(in, {500, 700, 108, 60}, source));
        const float a = opacity / 100.0f;
        for (std::size_t i = 0; i < in->area(); ++i) {
            const PixelRGB<float>& s = in->data()[i];
            const PixelRGB<float>& b = blur[i];
            // At opacity 40 a pixel is 0.4 of the blur plus 0.6 of the input; at 100 the blur
            // alone.
            test::expectPixelNear(out->data()[i], {(b.r - s.r) * a + s.r, (b.g - s.g) * a + s.g, (b.b - s.b) * a + s.b},
                                  1e-6f);
        }
        if (HasFailure()) FAIL() << opacity;
    }
}

// The effect at full strength over a region of a 4000 x 6000 source, with its
// plan and the direct gaussian that plan's sigma gives.
struct RegionRun {
    GaussianBlurPlan plan;
    std::shared_ptr<RgbImage> out;
    std::vector<PixelRGB<float>> direct;
};
// The plan and the effect must get the same source, region and Amount, or the reference would be
// blurred with another sigma. The reference is always direct, even when the plan is reduced.
RegionRun runOverRegion(const std::shared_ptr<RgbImage>& in, const _Rect<int>& region) {
    const auto source = test::fakeSourceImage(4000, 6000);
    RegionRun run;
    run.plan = gaussianBlurPlan(in->size(), source, region, strength(100));
    run.out = runGaussian(100, 100, test::callOn(in, region, source));
    run.direct.resize(in->area());
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function with a
    // result can't do.
    EXPECT_TRUE(
        gaussianBlurIpp(in->data(), run.direct.data(), in->size(), 3, 2 * run.plan.halfWidth + 1, run.plan.sigma));
    return run;
}

TEST(GaussianBlurEffect, ReducedPathApproximatesTheTrueGaussian) {
    // Sigma 8.9, half width 35, reduced by 7 to 34 x 28.
    const auto in = test::checkerboard(240, 200, 40, 0.1f, 0.9f);
    const RegionRun run = runOverRegion(in, {0, 0, 2000, 1700});
    ASSERT_TRUE(run.plan.reduced());
    // The reduced copy's grid sits up to half a reduced pixel off the full
    // one, so the two differ most at the squares' edges.
    double worst = 0.0, sum = 0.0, change = 0.0;
    for (std::size_t i = 0; i < in->area(); ++i) {
        const double e = std::fabs(run.out->data()[i].g - run.direct[i].g);
        worst = std::max(worst, e);
        sum += e;
        // The distance from the input guards the test itself: an effect that merely copied would
        // score 0 here and fail the last check.
        change += std::fabs(run.out->data()[i].g - in->data()[i].g);
    }
    const double n = double(in->area());
    EXPECT_LT(sum / n, 0.04);
    EXPECT_LT(worst, 0.15);
    EXPECT_GT(change / n, 0.15);
}

TEST(GaussianBlurEffect, AStripThinnerThanTheReductionRunsDirect) {
    // Half width 59: reduced by 11 the strip would be 0 pixels wide.
    const auto in = test::makeRandomImage(5, 400, 32);
    const RegionRun run = runOverRegion(in, {0, 0, 25, 2000});
    ASSERT_FALSE(run.plan.reduced());
    // Exact equality, so at full opacity the blur has to come out as it is; mixing it as (b - s) *
    // 1 + s could round the last bit.
    for (std::size_t i = 0; i < in->area(); ++i) ASSERT_EQ(run.out->data()[i], run.direct[i]) << i;
}

TEST(GaussianBlurEffect, OpacityZeroOrAmountZeroCopy) {
    const auto in = test::makeRandomImage(30, 20, 33);
    struct Case {
        float opacity, amount;
    };
    // Amount 0 maps to strength 0.5 and not to 0, so the copy there doesn't follow from the blur
    // formula; it is a case of its own, at full opacity too.
    for (const Case& c : {Case{0, 20}, Case{0, 100}, Case{100, 0}, Case{50, 0}}) {
        const auto out = runGaussian(c.opacity, c.amount, test::callOn(in));
        for (std::size_t i = 0; i < in->area(); ++i)
            ASSERT_EQ(out->data()[i], in->data()[i]) << c.opacity << "/" << c.amount;
    }
}

}  // namespace
}  // namespace vusk
