// The develop step's detail boost: luma detail around a gaussian amplified
// along an edge mask, the image's chroma kept.
#include <gtest/gtest.h>

#include <string>

#include "color/FilterHelpers.h"
#include "common/TestUtil.h"
#include "effects/EffectTestImages.h"
#include "effects/detail/ApplyDetailsDevelopEffect.h"
#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"

using namespace vusk;
using namespace vusk::test;

namespace {

// The weights add up to 1, so a grey pixel's luma is its own value, while the weights in each
// chroma formula below add up to 0 (0.5 against 0.3313 + 0.1687). Adding the same amount to r, g
// and b therefore moves the luma by that amount and leaves both chromas alone, which is what the
// detail test relies on.
float luma(const PixelRGB<float>& p) { return 0.299f * p.r + 0.587f * p.g + 0.114f * p.b; }
float chromaB(const PixelRGB<float>& p) { return 0.5f * p.b - (0.3313f * p.g + 0.1687f * p.r); }
float chromaR(const PixelRGB<float>& p) { return 0.5f * p.r - 0.4187f * p.g - 0.0813f * p.b; }

// Each call makes a new effect through the factory, so no slider value carries over from one run
// to the next. A failed run is recorded but does not stop the caller, which still receives the
// context's output picture.
std::shared_ptr<RgbImage> runBoost(EffectCallContext ctx, float amount, float radius, float masking) {
    auto effect = EffectFactory::instance().makeEffectWithID(effect_id::VUSKApplyDetailsDEVELOPEffect, nullptr);
    setSlider(*effect, "Amount", amount);
    setSlider(*effect, "Radius", radius);
    setSlider(*effect, "Masking", masking);
    EXPECT_TRUE(effect->processImageWrapper(ctx));
    return ctx.outImage;
}

}  // namespace

// The cases fit scale * radius * max(1, width / 1024). At width 2048 that is 1 * 0.6 * 2 = 1.2,
// and at 4096 it is 0.5 * 0.5 * 4 = 1. At 512 the radius is not halved: 2 * 1.5 stays 3.
TEST(ApplyDetailsDevelopTest, TheBlurRadiusFollowsTheWidthAboveReference) {
    struct Case {
        float scale, radius;
        int width;
        float expected;
    };
    const Case cases[] = {{1.0f, 0.6f, 512, 0.6f},
                          {1.0f, 0.6f, 1024, 0.6f},
                          {1.0f, 0.6f, 2048, 1.2f},
                          {2.0f, 1.5f, 512, 3.0f},
                          {0.5f, 0.5f, 4096, 1.0f}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(applyDetailsBlurRadius(c.scale, c.radius, c.width), c.expected) << c.width;
}

TEST(ApplyDetailsDevelopTest, AmountZeroAndFlatPicturesPassUnchanged) {
    // The values reach past 0..1 on both sides, so a clamp in the effect would show as a
    // difference even with the amount at 0.
    const auto input = makeRandomImage(48, 32, 5, -0.1f, 1.1f);
    for (float radius : {0.0f, 50.0f, 100.0f}) {
        const auto out = runBoost(callOn(input), 0.0f, radius, 20.0f);
        for (std::int64_t i = 0; i < static_cast<std::int64_t>(input->area()); ++i)
            expectPixelNear(out->data()[i], input->data()[i], 1e-4f);
    }
    // A blur of one colour is that colour, so there is no detail to amplify even at full amount
    // with the mask fully open.
    const auto flat = makeImage(48, 32, PixelRGB<float>(0.3f, 0.6f, 0.2f));
    const auto out = runBoost(callOn(flat), 100.0f, 80.0f, 0.0f);
    for (std::int64_t i = 0; i < static_cast<std::int64_t>(flat->area()); ++i)
        expectPixelNear(out->data()[i], flat->data()[i], 1e-4f);
}

TEST(ApplyDetailsDevelopTest, FullAmountDoublesTheLumaDetailWhereTheMaskIsOne) {
    // "Masking" 0 builds the mask with amount 1: 1 everywhere.
    const auto input = makeRandomImage(48, 32, 6, 0.1f, 0.9f);
    // A luma of 0.6 over a blurred luma of 0.5 has to come out as 0.7: the difference of 0.1 is
    // doubled and the blur stays the base.
    const auto out = runBoost(callOn(input), 100.0f, 50.0f, 0.0f);
    auto blur = makeImage(48, 32);
    // This must be the blur the effect itself uses, or the doubled difference is measured from the
    // wrong base: the Radius slider at 50 stands for 0.6, and a width of 48 does not enlarge it.
    gaussianBlurRgbIpp(blur->data(), input->data(), 48, 32, 0.6f);
    for (std::int64_t i = 0; i < static_cast<std::int64_t>(input->area()); ++i) {
        const PixelRGB<float> s = input->data()[i], o = out->data()[i], b = blur->data()[i];
        ASSERT_NEAR(luma(o) - luma(b), 2.0f * (luma(s) - luma(b)), 1e-4f) << i;
        ASSERT_NEAR(chromaB(o), chromaB(s), 1e-4f) << i;
        ASSERT_NEAR(chromaR(o), chromaR(s), 1e-4f) << i;
    }
    // Masking 100 builds it with amount 0: almost nothing changes on a flat-ish picture.
    const auto masked = runBoost(callOn(makeRandomImage(48, 32, 6, 0.49f, 0.51f)), 100.0f, 50.0f, 100.0f);
    // The same seed and range give the same picture again, so this compares the output with its
    // own input.
    EXPECT_NEAR(masked->at(10, 10).g, makeRandomImage(48, 32, 6, 0.49f, 0.51f)->at(10, 10).g, 1e-3f);
}

TEST(ApplyDetailsDevelopTest, WithoutASourcePictureOrARegionTheScaleIsOne) {
    const auto input = makeRandomImage(40, 30, 7, 0.1f, 0.9f);
    // Full amount, the largest radius and an open mask make a change of blur radius show in the
    // pixels, so the cases below can be told apart from this baseline.
    const auto plain = runBoost(callOn(input, input->rect()), 100.0f, 100.0f, 0.0f);
    struct Case {
        const char* name;
        _Rect<int> region;
        std::shared_ptr<Image> source;
        bool same;
    };
    // The 400-wide sources would give a scale far from 1 if a region without a positive width were
    // divided by or replaced by the input's width. The last case has a source three times as wide
    // as its region, and shows that the comparison does notice a scale other than 1.
    const Case cases[] = {
        {"same size source", input->rect(), fakeSourceImage(40, 30), true},
        {"no region", {0, 0, 0, 30}, fakeSourceImage(400, 300), true},
        {"negative region", {0, 0, -5, 30}, fakeSourceImage(400, 300), true},
        {"larger source", input->rect(), fakeSourceImage(120, 90), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto out = runBoost(callOn(input, c.region, c.source), 100.0f, 100.0f, 0.0f);
        bool equal = true;
        // The comparison is exact, so equal settings must repeat to the last bit.
        for (std::int64_t i = 0; i < static_cast<std::int64_t>(input->area()); ++i)
            equal = equal && out->data()[i] == plain->data()[i];
        EXPECT_EQ(equal, c.same);
    }
}
