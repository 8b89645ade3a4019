/*
 * Checks two effects that split an image into a guided-filter smoothing and the detail left over,
 * then scale that detail. StructureEffect takes its detail from the developed image set through
 * its context and keeps the smoothing in a cache, while StructureHDREffect runs here without a
 * context and smooths its own input. Expected images are rebuilt with the same settings functions,
 * so the tests at width 4096 pin those numbers and the image tests pin the formulas.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "common/TestUtil.h"
#include "common/WorkCountsOf.h"
#include "effects/EffectTestImages.h"
#include "effects/detail/StructureEffect.h"
#include "effects/detail/StructureHDREffect.h"
#include "filters/GuidedFilter.h"
#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"

namespace vusk {
namespace {

using test::RgbImage;

// The region is the input's whole rectangle, so a source picture wider than the input enlarges the
// smoothing radius; with none the scale is 1.
std::shared_ptr<RgbImage> run(Effect& effect, std::shared_ptr<const RgbImage> input,
                              std::shared_ptr<Image> source = nullptr) {
    EffectCallContext ctx = test::callOn(input, input->rect(), std::move(source));
    EXPECT_TRUE(effect.processImage(ctx));
    return ctx.outImage;
}

std::shared_ptr<RgbImage> smoothed(const RgbImage& image, SmoothingSettings s) {
    auto out = test::makeImage(image.width(), image.height());
    guidedFilter(image.data(), out->data(), static_cast<std::size_t>(image.width()),
                 static_cast<std::size_t>(image.height()), s.radius, s.sigma);
    return out;
}

void expectImagesNear(const RgbImage& got, const RgbImage& want, float tol) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.area(); ++i) {
        SCOPED_TRACE(i);
        test::expectPixelNear(got.data()[i], want.data()[i], tol);
    }
}

TEST(StructureEffect, AmountZeroIsABitExactCopyThatLooksNothingUp) {
    auto input = test::makeRandomImage(20, 12, 4, -1.0f, 3.0f);
    input->at(3, 2) = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -0.0f};
    StructureEffect effect;
    // The developed image differs from the input, so detail taken from it would show in the
    // output.
    effect.setContext(test::previewContext(test::makeRandomImage(20, 12, 5)));
    test::setSlider(effect, "Softness", 80.0f);
    auto out = run(effect, input);
    // Compared as bytes because NaN is unequal to itself and -0.0 equals 0.0 under ==.
    EXPECT_EQ(std::memcmp(out->data(), input->data(), input->area() * sizeof(PixelRGB<float>)), 0);
    EXPECT_EQ(test::computations(&effect), 0u);
    EXPECT_EQ(effect.cache().size(), 0u);
}

TEST(StructureEffect, StrengthFollowsAmount) {
    struct Case {
        float amount, strength;
    };
    // Positive amounts give 1 + 0.06 * amount, so 50 gives 4; negative ones give 1 + amount / 100,
    // so -50 gives 0.5 and at -100 no detail is added.
    const Case cases[] = {{1, 1.06f}, {-1, 0.99f}, {-100, 0.0f}, {100, 7.0f}, {50, 4.0f}, {-50, 0.5f}};
    for (const Case& c : cases) EXPECT_NEAR(structureStrength(c.amount), c.strength, 1e-5f) << c.amount;
}

TEST(StructureEffect, SmoothingAtTheDefaultsAndWidth4096) {
    // The default sliders map to softness 2 and boost 0.64: read back from the key.
    auto input = test::makeRandomImage(16, 8, 6);
    StructureEffect effect;
    effect.setContext(test::previewContext(input));
    // At amount 0 nothing is smoothed and the cache would stay empty, so a non-zero amount is
    // needed to get a key.
    test::setSlider(effect, "Amount", 10.0f);
    run(effect, input);
    ASSERT_EQ(effect.cache().keys().size(), 1u);
    const StructureEffect::Key key = effect.cache().keys()[0];
    EXPECT_FLOAT_EQ(key.softness, 2.0f);
    EXPECT_FLOAT_EQ(key.boost, 0.64f);

    const SmoothingSettings s = structureSmoothing(key.softness, key.boost, 1.0f, 4096);
    EXPECT_EQ(static_cast<int>(s.radius), 83);
    EXPECT_NEAR(s.radius, 83.5f, 0.02f);
    EXPECT_FLOAT_EQ(s.sigma, 0.0256f);
    // Scale and width act as a product: 4 * 1024 equals 1 * 4096, so a preview smooths like the
    // full-size picture.
    EXPECT_FLOAT_EQ(structureSmoothing(key.softness, key.boost, 4.0f, 1024).radius, s.radius);
}

TEST(StructureEffect, AddsTheDevelopedDetailScaledByStrengthAndLumaRatio) {
    const int w = 40, h = 24;
    auto image = test::checkerboard(w, h, 4, 0.2f, 0.7f);
    // A source picture 16 times the region's width scales the radius by 16.
    auto source = test::fakeSourceImage(w * 16, h * 16);
    const SmoothingSettings settings = structureSmoothing(2.0f, 0.64f, 16.0f, w);
    ASSERT_GE(settings.radius, 1.0f);
    const auto G = smoothed(*image, settings);

    struct Case {
        float amount;
        float s;
    };
    for (const Case c : {Case{30, 2.8f}, Case{-40, 0.6f}, Case{-100, 0.0f}}) {
        SCOPED_TRACE(c.amount);
        StructureEffect effect;
        effect.setContext(test::previewContext(image));
        test::setSlider(effect, "Amount", c.amount);
        auto out = run(effect, image, source);
        // The input is the developed image: the luma ratio is 1.
        auto want = test::makeImage(w, h, [&](int x, int y) {
            const PixelRGB<float> I = image->at(x, y), g = G->at(x, y);
            return PixelRGB<float>(I.r + c.s * (I.r - g.r), I.g + c.s * (I.g - g.g), I.b + c.s * (I.b - g.b));
        });
        expectImagesNear(*out, *want, 1e-5f);
    }
}

TEST(StructureEffect, ABrighterDevelopedImageAddsMoreDetail) {
    auto developed = test::checkerboard(24, 16, 2, 0.3f, 0.8f);
    auto input = test::makeImage(24, 16, [&](int x, int y) {
        const PixelRGB<float> d = developed->at(x, y);
        return PixelRGB<float>(d.r * 0.5f, d.g * 0.5f, d.b * 0.5f);
    });
    StructureEffect effect;
    effect.setContext(test::previewContext(developed));
    test::setSlider(effect, "Amount", 50.0f);
    auto out = run(effect, input);
    const SmoothingSettings settings = structureSmoothing(2.0f, 0.64f, 1.0f, 24);
    const auto G = smoothed(*developed, settings);
    // Y_D / Y_I = 2 (the floors aside), so r = 0.05 + 0.95 * 2.
    const float r = 1.95f, s = 4.0f;
    // The detail comes from the developed image but is added to the input: a difference of 0.01
    // becomes 0.01 * 4 * 1.95 = 0.078. The tolerance is wider than 1e-5 because r leaves the
    // floors out.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 24; ++x)
            EXPECT_NEAR(out->at(x, y).g, input->at(x, y).g + (developed->at(x, y).g - G->at(x, y).g) * s * r, 1e-3f);
}

TEST(StructureEffect, OnlySoftnessAndBoostSelectAnotherSmoothing) {
    auto input = test::makeRandomImage(24, 16, 8);
    StructureEffect effect;
    effect.setContext(test::previewContext(input));
    struct Step {
        const char* slider;
        float value;
        std::size_t computations;
    };
    // Counts add up over one effect whose sliders keep their values. Boost 30 and Softness 50 are
    // the defaults, so each of those steps returns to a pair already smoothed and finds it in the
    // cache. The last step pairs the default Softness with Boost 10 for the first time; the
    // earlier Boost 10 was with Softness 70.
    const Step steps[] = {
        {"Amount", 20, 1}, {"Amount", 60, 1},   {"Softness", 70, 2}, {"Boost", 10, 3},
        {"Boost", 30, 3},  {"Softness", 50, 3}, {"Amount", -30, 3},  {"Boost", 10, 4},
    };
    for (const Step& step : steps) {
        test::setSlider(effect, step.slider, step.value);
        run(effect, input);
        EXPECT_EQ(test::computations(&effect), step.computations) << step.slider << " " << step.value;
    }
}

TEST(StructureHDREffect, SmoothingAtTheDefaultsAndWidth4096) {
    // The first two arguments stand for the sliders at their defaults; the HDR image tests below
    // pass the same pair while leaving those sliders alone.
    const SmoothingSettings s = structureHDRSmoothing(1.0f, 0.423114f, 1.0f, 4096);
    EXPECT_EQ(static_cast<int>(s.radius), 25);
    EXPECT_NEAR(s.radius, 25.37f, 0.01f);
    EXPECT_NEAR(s.sigma, 0.0592f, 5e-5f);
}

TEST(StructureHDREffect, NegativeAmountsBlendTowardsTheSmoothing) {
    const int w = 36, h = 20;
    auto input = test::makeRandomImage(w, h, 17, 0.0f, 2.0f);
    auto source = test::fakeSourceImage(w * 8, h * 8);
    const auto G = smoothed(*input, structureHDRSmoothing(1.0f, 0.423114f, 8.0f, w));
    for (const float amount : {0.0f, -40.0f, -100.0f}) {
        SCOPED_TRACE(amount);
        StructureHDREffect effect;
        test::setSlider(effect, "Amount", amount);
        auto out = run(effect, input, source);
        // -40 gives t = 0.4, so 2 smoothed to 1 becomes 1.6; 0 returns the input and -100 the
        // smoothing itself.
        const float t = -amount / 100.0f;
        auto want = test::makeImage(w, h, [&](int x, int y) {
            const PixelRGB<float> p = input->at(x, y), g = G->at(x, y);
            return PixelRGB<float>(p.r + (g.r - p.r) * t, p.g + (g.g - p.g) * t, p.b + (g.b - p.b) * t);
        });
        expectImagesNear(*out, *want, 1e-5f);
    }
}

TEST(StructureHDREffect, PositiveAmountsOverlayTheRedDetail) {
    // Flat red: its smoothing equals it, so green and blue detail change nothing.
    auto flatRed = test::makeImage(
        24, 16, [](int x, int y) { return PixelRGB<float>(0.4f, (x + y) % 3 * 0.3f, (x * y) % 5 * 0.2f); });
    StructureHDREffect effect;
    test::setSlider(effect, "Amount", 100.0f);
    // Without red detail the overlay's second operand is 0.5, where both of its branches return
    // the channel unchanged.
    expectImagesNear(*run(effect, flatRed), *flatRed, 1e-5f);

    // Red detail moves every channel the same way.
    auto ripple = test::checkerboard(24, 16, 2, 0.3f, 0.6f);
    auto out = run(effect, ripple);
    const auto G = smoothed(*ripple, structureHDRSmoothing(1.0f, 0.423114f, 1.0f, 24));
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 24; ++x) {
            const float c = ripple->at(x, y).r;
            // A detail of 0.1 at c = 0.6 gives B = 0.9 and 1 - 2 * 0.4 * 0.1 = 0.92. B isn't
            // clamped, so detail beyond 0.125 takes it outside 0 to 1.
            const float B = (c - G->at(x, y).r) * 4.0f + 0.5f;
            const float want = c < 0.5f ? 2.0f * c * B : 1.0f - 2.0f * (1.0f - c) * (1.0f - B);
            EXPECT_NEAR(out->at(x, y).g, want, 1e-5f);
        }
}

TEST(StructureHDREffect, AnOutputThatIsTheInputBufferStillSeesTheInput) {
    auto input = test::makeRandomImage(20, 12, 23);
    auto expectedRun = test::callOn(input);
    StructureHDREffect effect;
    test::setSlider(effect, "Amount", -60.0f);
    ASSERT_TRUE(effect.processImage(expectedRun));
    // The shared buffer is a copy, so both runs start from the same pixels; the tolerance of 0
    // below demands identical results.
    auto inPlace = input->copy();
    EffectCallContext ctx(inPlace, inPlace, nullptr, inPlace->rect(), nullptr, nullptr);
    ASSERT_TRUE(effect.processImage(ctx));
    expectImagesNear(*inPlace, *expectedRun.outImage, 0.0f);
}

}  // namespace
}  // namespace vusk
