/*
 * Checks the micro structure effect, which multiplies the picture by a gain map computed from the
 * developed picture. microStructureSigma sets the spatial reach of that map, and
 * computeMicroStructureGain builds it. The effect keeps finished maps in a cache, so the tests
 * also count computations to see when a map is reused or not needed at all. The gain must stay at
 * 1 in highlights and at strong edges, and the output must not depend on the thread count or on
 * working in place.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "common/WorkCountsOf.h"
#include "effects/EffectTestImages.h"
#include "effects/detail/MicroStructureEffect.h"

namespace vusk {
namespace {

using test::RgbImage;

TEST(MicroStructureEffect, AmountZeroIsAnExactCopyWithNoComputation) {
    auto input = test::makeRandomImage(20, 12, 4, -1.0f, 3.0f);
    // NaN and -0.0 need the byte comparison below: NaN never equals itself, and -0.0 equals 0.0
    // although the bits differ.
    input->at(1, 1) = {std::numeric_limits<float>::quiet_NaN(), -0.0f, 5.0f};
    MicroStructureEffect effect;
    effect.setContext(test::previewContext(input));
    test::setSlider(effect, "Softness", 90.0f);
    EffectCallContext ctx = test::callOn(input);
    ASSERT_TRUE(effect.processImage(ctx));
    EXPECT_EQ(std::memcmp(ctx.outImage->data(), input->data(), input->area() * sizeof(PixelRGB<float>)), 0);
    EXPECT_EQ(test::computations(&effect), 0u);
    EXPECT_EQ(effect.cache().size(), 0u);
}

TEST(MicroStructureEffect, FullAmountMultipliesTheInputByTheGain) {
    auto input = test::makeRandomImage(36, 24, 8, 0.0f, 1.0f);
    auto source = test::fakeSourceImage(36 * 4, 24 * 4);
    MicroStructureEffect effect;
    effect.setContext(test::previewContext(input));
    test::setSlider(effect, "Amount", 100.0f);
    EffectCallContext ctx = test::callOn(input, input->rect(), source);
    ASSERT_TRUE(effect.processImage(ctx));
    // The defaults: softness 0.1 at scale 4.
    const auto gain = computeMicroStructureGain(*input, microStructureSigma(0.1f, 4.0f, 36), 4.0f);
    double moved = 0;
    for (std::size_t i = 0; i < input->area(); ++i) {
        const PixelRGB<float> p = input->data()[i];
        const float G = gain->data()[i];
        test::expectPixelNear(ctx.outImage->data()[i], {p.r * G, p.g * G, p.b * G}, 1e-6f);
        moved += std::fabs(G - 1.0f);
    }
    // Without this a gain of 1 everywhere would pass the comparison above, and the test would show
    // no more than a copy.
    EXPECT_GT(moved / static_cast<double>(input->area()), 1e-3);
}

TEST(MicroStructureEffect, HighlightsAndStrongEdgesKeepGainOne) {
    struct Case {
        const char* what;
        std::shared_ptr<RgbImage> developed;
    };
    const Case cases[] = {
        // Luma at or above 1 everywhere.
        {"a developed luma of at least 1", test::makeRandomImage(24, 16, 5, 1.0f, 1.6f)},
        // Two-pixel cells: every pixel's neighbours across it differ by 0.6.
        {"an edge at every pixel", test::checkerboard(24, 16, 2, 0.2f, 0.8f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto gain = computeMicroStructureGain(*c.developed, 1.0f, 1.0f);
        for (std::size_t i = 0; i < gain->area(); ++i) ASSERT_NEAR(gain->data()[i], 1.0f, 1e-5f) << i;
    }
}

TEST(MicroStructureEffect, TheSpatialSigmaFollowsWidthWithAFloorOfOne) {
    struct Case {
        float s, scale;
        int width;
        float sigma;
    };
    // The rows follow sigma = 100 * s * scale * width / 1024, at least 1: 100 * 0.2 * 2 * 1024 /
    // 1024 = 40, while 0.03 at width 100 gives 0.29 and is raised. NaN has to land on the floor as
    // well, so the comparison must not let it through.
    const Case cases[] = {
        {0.1f, 1.0f, 4096, 40.0f},
        {0.2f, 2.0f, 1024, 40.0f},
        {0.03f, 1.0f, 100, 1.0f},
        {0.03f, 1.0f, 0, 1.0f},
        {std::numeric_limits<float>::quiet_NaN(), 1.0f, 100, 1.0f},
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(microStructureSigma(c.s, c.scale, c.width), c.sigma) << c.s;
}

TEST(MicroStructureEffect, SoftnessBackAndForthReusesBothMaps) {
    auto input = test::makeRandomImage(24, 16, 2);
    MicroStructureEffect effect;
    effect.setContext(test::previewContext(input));
    // Amount must be above 0, since at 0 no map is computed and the counts below would be 0.
    test::setSlider(effect, "Amount", 50.0f);
    for (const float softness : {50.0f, 80.0f, 50.0f, 80.0f}) {
        test::setSlider(effect, "Softness", softness);
        EffectCallContext ctx = test::callOn(input);
        ASSERT_TRUE(effect.processImage(ctx));
    }
    // Four runs over two softness values: the third and fourth find their maps in the cache.
    EXPECT_EQ(test::computations(&effect), 2u);
    EXPECT_EQ(effect.cache().size(), 2u);
}

TEST(MicroStructureEffect, InPlaceOnItsOwnDevelopedPictureAndOnAnyNumberOfThreadsGivesTheSameBits) {
    // The edge blur reaches across many rows; values past 1 and below 0 too.
    test::expectInPlaceAndAnyThreadsAlike(test::makeRandomImage(150, 90, 12, -0.2f, 1.4f),
                                          test::fakeSourceImage(150 * 2, 90 * 2), [] {
                                              auto effect = std::make_unique<MicroStructureEffect>();
                                              // The sliders are set inside the factory so that
                                              // each effect it returns filters alike. At Amount 0
                                              // the runs would just copy and compare nothing of
                                              // interest.
                                              test::setSlider(*effect, "Amount", 80.0f);
                                              test::setSlider(*effect, "Softness", 70.0f);
                                              return effect;
                                          });
}

}  // namespace
}  // namespace vusk
