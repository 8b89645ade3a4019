// The high-key curve set, its cached fetch and the high-key effect.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <stdexcept>

#include "color/Curve.h"
#include "common/WorkCountsOf.h"
#include "effects/EffectTestImages.h"
#include "effects/tone/CurveCache.h"
#include "effects/tone/HighKeyCurves.h"
#include "effects/tone/HighKeyEffect.h"
#include "filters/PixelLoops.h"
#include "filters/ToneHelpers.h"
#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"

namespace vusk {
namespace {

using test::makeRandomImage;
using test::setSlider;

// The power S rows can be worked by hand. For x = 0.25 and k = 1 the lower half gives 0.5 * (2 *
// 0.25)^2 = 0.125, and 0.75 mirrors it to 0.875. A negative k uses the reciprocal exponent: k = -1
// gives 0.5 * 0.5^0.5 = 0.353553. Outside 0..1 that curve returns x, whereas the brightness curve
// does so above 1 but bends negative values.
TEST(HighKeyCurves, ValueTable) {
    const struct Case {
        const char* name;
        // The curves share one signature, value first and strength second, so one table can hold
        // them and tabulateHighKeyCurve can take them too.
        float (*f)(float, float);
        float x, k, want;
    } cases[] = {
        {"brightness", brightnessCurve, 0.5f, 0.5f, 0.655748f},
        {"brightness", brightnessCurve, 0.5f, -0.5f, 0.362720f},
        {"brightness", brightnessCurve, 0.25f, 0.9f, 0.540455f},
        {"brightness", brightnessCurve, 0.25f, -0.9f, 0.100973f},
        {"brightness", brightnessCurve, 0.5f, 0.25f, 0.568366f},
        {"brightness", brightnessCurve, -0.5f, 0.5f, -0.865991f},
        {"brightness", brightnessCurve, 1.25f, 0.5f, 1.25f},
        {"brightness", brightnessCurve, 0.0f, 0.9f, 0.0f},
        {"brightness", brightnessCurve, 1.0f, -0.9f, 1.0f},
        {"power S", powerSCurve, 0.25f, 1.0f, 0.125f},
        {"power S", powerSCurve, 0.75f, 1.0f, 0.875f},
        {"power S", powerSCurve, 0.25f, -1.0f, 0.353553f},
        {"power S", powerSCurve, 0.25f, -0.6f, 0.324210f},
        {"power S", powerSCurve, 0.8f, -0.6f, 0.717995f},
        {"power S", powerSCurve, 0.5f, 0.7f, 0.5f},
        {"power S", powerSCurve, 1.5f, 0.7f, 1.5f},
        {"power S", powerSCurve, -0.2f, 0.7f, -0.2f},
        {"power S", powerSCurve, -0.2f, -0.7f, -0.2f},
        {"standard", highKeyStandardCurve, 0.5f, 1.0f, 0.937427f},
        {"standard", highKeyStandardCurve, 0.5f, 0.21f, 0.591860f},
        {"standard", highKeyStandardCurve, 0.3f, 0.0f, 0.3f},
        {"gain", highKeyGainCurve, 0.0f, 0.65f, 50.0f},
        {"gain", highKeyGainCurve, -0.3f, 0.2f, 50.0f},
        {"gain", highKeyGainCurve, NAN, 0.2f, 50.0f},
        {"gain", highKeyGainCurve, 1.0f, 0.65f, 1.0f},
        {"gain", highKeyGainCurve, 0.5f, 0.65f, 1.252664f},
        {"gain", highKeyGainCurve, 0.25f, 0.65f, 1.9656f},
        {"gain", highKeyGainCurve, 0.3f, 0.0f, 1.0f},
        {"contrast", highKeyContrastCurve, 0.5f, 0.0f, 0.5f},
        {"contrast", highKeyContrastCurve, 0.25f, 0.0f, 0.201660f},
        {"contrast", highKeyContrastCurve, 0.75f, 0.3f, 0.873935f},
        {"blacks", highKeyBlacksCurve, 0.1f, -0.2f, 0.078663f},
        {"blacks", highKeyBlacksCurve, 0.1f, 0.5f, 0.131993f},
        {"blacks", highKeyBlacksCurve, 0.35f, 0.0f, 0.35f},
        {"blacks", highKeyBlacksCurve, 0.0f, -1.0f, 0.0f},
        {"blacks", highKeyBlacksCurve, 1.0f, 1.0f, 1.0f},
    };
    // The row with 1.9656 is given to four decimals and so gets the wider tolerance. It is picked
    // by its expected value, so a change to that number has to be made in both places.
    for (const Case& c : cases)
        EXPECT_NEAR(c.f(c.x, c.k), c.want, c.want == 1.9656f ? 1e-4f : 1e-5f)
            << c.name << "(" << c.x << ", " << c.k << ")";
}

// Applying k and then -k has to lead back to the start. In the table above 0.5 goes to 0.655748 at
// strength 0.5, and strength -0.5 must bring that back to 0.5. The check covers 21 points from 0
// to 1.
TEST(HighKeyCurves, BrightnessCurvesOfOppositeStrengthsAreInverses) {
    for (float k : {0.1f, 0.5f, 0.9f, -0.7f})
        for (int i = 0; i <= 20; ++i) {
            const float x = float(i) / 20.0f;
            EXPECT_NEAR(brightnessCurve(brightnessCurve(x, k), -k), x, 1e-5f) << x << " " << k;
        }
}

TEST(HighKeyCurves, LookupIsFlatFromOneUpAndHitsSamples) {
    const auto curve = tabulateHighKeyCurve(highKeyStandardCurve, 1.0f);
    const auto& t = curve->values;
    // The samples are 1/16382 apart, so 0.5 falls exactly on index 8191 and 1.0 on 16382. One more
    // entry follows the sample for 1.0, and the lookup must not drift towards it for larger
    // values.
    ASSERT_EQ(t.size(), 16384u);
    for (float v : {1.0f, 1.5f, 1e6f}) EXPECT_EQ(highKeyCurveLookup(*curve, v), t[16382]) << v;
    EXPECT_EQ(highKeyCurveLookup(*curve, 0.5f), t[8191]);
    // Below 0 the first segment continues.
    EXPECT_NEAR(highKeyCurveLookup(*curve, -1.0f / 16382.0f), 2.0f * t[0] - t[1], 1e-5f);
}

// A builder counting its builds, optionally throwing instead.
struct CountingBuilder {
    // Held by shared pointer, because the builders handed out below carry copies and must still
    // count into the same number.
    std::shared_ptr<std::atomic<int>> builds = std::make_shared<std::atomic<int>>(0);
    // Shared for the same reason, so the test can switch failure on and off for builders it makes
    // before or after.
    std::shared_ptr<std::atomic<bool>> fail = std::make_shared<std::atomic<bool>>(false);
    // Returns a fresh callable for each fetch. It counts before it may throw, so a failed build
    // shows up in the number too.
    auto operator()() const {
        return [b = builds, f = fail](float k) {
            ++*b;
            if (*f) throw std::runtime_error("no memory for the curve");
            return tabulateHighKeyCurve(powerSCurve, k);
        };
    }
};

TEST(HighKeyCurves, CachedFetchBuildsOncePerStrengthAndNeverKeepsAFailure) {
    CurveCache cache;
    CountingBuilder counting;
    const auto a = fetchCurve(cache, 0.2f, counting());
    fetchCurve(cache, 0.4f, counting());
    fetchCurve(cache, 0.2f, counting());
    // The third fetch builds again although 0.2 was built before: the fetch of 0.4 in between
    // displaced it. The cache therefore spares a build when the strength repeats the one before,
    // as the next fetch shows.
    EXPECT_EQ(*counting.builds, 3);
    const auto again = fetchCurve(cache, 0.2f, counting());
    EXPECT_EQ(*counting.builds, 3);
    // This curve was fetched before 0.4 took its place in the cache, so a caller's curve has to
    // stay valid after the cache has moved on.
    EXPECT_NEAR(highKeyCurveLookup(*a, 0.25f), powerSCurve(0.25f, 0.2f), 1e-5f);

    *counting.fail = true;
    // The exception must reach the caller, and nothing may be stored for 0.6.
    EXPECT_THROW(fetchCurve(cache, 0.6f, counting()), std::runtime_error);
    *counting.fail = false;
    const auto rebuilt = fetchCurve(cache, 0.6f, counting());
    // Three builds from above, the one that threw and the one that replaced it make 5. A count of
    // 4 would mean that the failure had been kept.
    EXPECT_EQ(*counting.builds, 5);
    ASSERT_TRUE(rebuilt);
}

TEST(HighKeyEffect, RegisteredWithElevenParameters) {
    const auto effect = EffectFactory::instance().makeEffectWithID(effect_id::VUSKHighKeyEffect, nullptr);
    ASSERT_TRUE(effect);
    EXPECT_EQ(effect->parameters().size(), 11u);
    EXPECT_FALSE(effect->isNeedProcessing());
}

TEST(HighKeyEffect, RadiiAndSigmaOfTheDefaults) {
    // Default "GlowBlur" 230 and "Rad" 140 as the run maps them.
    const HighKeyRadii r = highKeyRadii(690.0f, 1.4f, 1000.0f, 4.0f);
    EXPECT_EQ(r.glowBox, 67);
    EXPECT_NEAR(r.guided, 315.0f, 1e-3f);
    // The first value is 0.04 * 1.38. Raising the second argument from 0 to 1 adds 0.06, which
    // gives 0.1152 on the next line.
    EXPECT_NEAR(highKeySigma(1.38f, 0.0f), 0.0552f, 1e-6f);
    EXPECT_NEAR(highKeySigma(1.38f, 1.0f), 0.1152f, 1e-6f);
}

TEST(HighKeyEffect, AmountZeroCopiesExactly) {
    HighKeyEffect effect;
    // "Amount" stays at its default, and that has to keep the effect off: the two sliders moved
    // here may not touch a pixel.
    setSlider(effect, "Glow", 90);
    setSlider(effect, "Blacks", 5);
    const auto in = makeRandomImage(24, 16, 3);
    auto ctx = test::callOn(in);
    ASSERT_TRUE(effect.processImage(ctx));
    for (std::size_t i = 0; i < in->area(); ++i) ASSERT_EQ(ctx.outImage->data()[i], in->data()[i]) << i;
}

// The tone pass alone shows at "Amount" 100 with the later stages neutral:
// no lift, the identity standard curve, no glow.
std::shared_ptr<test::RgbImage> tonePassOnly(HighKeyEffect& effect, const std::shared_ptr<const test::RgbImage>& in) {
    // The sliders stay set on the caller's effect. "Blacks", "Saturation" and "Contrast" shape the
    // tone pass and are left alone, so a caller sets them before this call.
    setSlider(effect, "Amount", 100);
    setSlider(effect, "Dynamic High Key", 0);
    setSlider(effect, "Standard High Key", 0);
    setSlider(effect, "Glow", 0);
    auto ctx = test::callOn(in);
    EXPECT_TRUE(effect.processImage(ctx));
    return ctx.outImage;
}

TEST(HighKeyEffect, SaturationZeroGivesGreyAndBlacksFiftyKeepsTheRatio) {
    // Keeping the values between 0.05 and 0.95 stays clear of the ends, where clipping would hide
    // differences between the channels.
    const auto in = makeRandomImage(20, 12, 5, 0.05f, 0.95f);
    HighKeyEffect grey;
    setSlider(grey, "Saturation", 0);
    const auto g = tonePassOnly(grey, in);
    for (std::size_t i = 0; i < in->area(); ++i) {
        EXPECT_NEAR(g->data()[i].r, g->data()[i].g, 1e-5f);
        EXPECT_NEAR(g->data()[i].b, g->data()[i].g, 1e-5f);
    }
    // "Blacks" 50 and "Saturation" 100 (s = 1): the tone pass is the contrast
    // curve applied to the luma with the colour differences kept.
    HighKeyEffect neutral;
    setSlider(neutral, "Blacks", 50);
    setSlider(neutral, "Saturation", 100);
    setSlider(neutral, "Contrast", 0);
    const auto t = tonePassOnly(neutral, in);
    const auto clamp01 = [](float v) { return std::min(std::max(v, 0.0f), 1.0f); };
    for (std::size_t i = 0; i < in->area(); ++i) {
        const PixelRGB<float> px = in->data()[i];
        const float l = luma(px);
        // Strength 0 is not the identity for this curve: the value table has 0.25 going to
        // 0.201660. The luma therefore has to pass through it even with "Contrast" at 0.
        const float c = highKeyContrastCurve(l, 0.0f);
        // Red and blue differences from the luma are enough. Green follows from them, because the
        // differences weighted as in the luma cancel out. With dr = 0.1 and db = 0, red ends about
        // 0.1 above c and green about 0.051 below it.
        const float dr = px.r - l, db = px.b - l;
        test::expectPixelNear(
            t->data()[i],
            {clamp01(c + 1.000339f * dr), clamp01(c - 0.509082f * dr - 0.19436f * db), clamp01(c + 1.00005f * db)},
            2e-3f);
    }
}

TEST(HighKeyEffect, CurvesAreBuiltOncePerStrength) {
    HighKeyEffect effect;
    setSlider(effect, "Amount", 60);
    const auto in = makeRandomImage(16, 16, 9);
    // ASSERT_TRUE returns from the function it stands in, so a failed run leaves this lambda and
    // not the test.
    auto run = [&] {
        auto ctx = test::callOn(in);
        ASSERT_TRUE(effect.processImage(ctx));
    };
    run();
    // The first run has to build one curve for each of the five strengths it needs. The counter
    // belongs to this effect object and keeps adding up over its runs.
    EXPECT_EQ(test::curveBuilds(&effect), 5u);
    run();
    setSlider(effect, "Glow", 80);
    run();
    // Neither a repeated run nor a new "Glow" value changes a curve's strength, so the count stays
    // where it was.
    EXPECT_EQ(test::curveBuilds(&effect), 5u);
    setSlider(effect, "Amount", 70);  // the gain curve's strength
    run();
    // One strength has changed, so one curve is rebuilt and the other four are reused.
    EXPECT_EQ(test::curveBuilds(&effect), 6u);
}

TEST(HighKeyEffect, InPlaceEqualsSeparateImagesAndScaleNeedsNoSource) {
    const auto in = makeRandomImage(40, 30, 11);
    HighKeyEffect effect;
    setSlider(effect, "Amount", 80);
    setSlider(effect, "Glow", 70);
    auto separate = test::callOn(in);
    ASSERT_TRUE(effect.processImage(separate));

    // The in-place run overwrites its input, and the original is still needed for the two runs
    // with a source image further down.
    auto shared = in->copy();
    EffectCallContext inPlace(shared, shared, nullptr, shared->rect(), nullptr, nullptr);
    ASSERT_TRUE(effect.processImage(inPlace));
    // Exact equality is asked for, so a stage may not read a pixel that an earlier one has already
    // replaced in the shared image.
    for (std::size_t i = 0; i < in->area(); ++i) ASSERT_EQ(shared->data()[i], separate.outImage->data()[i]) << i;

    // A source as wide as the input and an empty region both scale by 1.
    auto withSource = test::callOn(in, in->rect(), test::fakeSourceImage(40, 30));
    // The region has no width to take a scale from, so this run must fall back to 1 and match the
    // run without a source image bit for bit.
    auto emptyRegion = test::callOn(in, {0, 0, 0, 0}, test::fakeSourceImage(40, 30));
    ASSERT_TRUE(effect.processImage(withSource));
    ASSERT_TRUE(effect.processImage(emptyRegion));
    for (std::size_t i = 0; i < in->area(); ++i) {
        ASSERT_EQ(withSource.outImage->data()[i], separate.outImage->data()[i]) << i;
        ASSERT_EQ(emptyRegion.outImage->data()[i], separate.outImage->data()[i]) << i;
    }
}

TEST(HighKeyEffect, BrightensAMidGreyPicture) {
    HighKeyEffect effect;
    setSlider(effect, "Amount", 100);
    const auto in = makeRandomImage(32, 24, 13, 0.3f, 0.6f);
    auto ctx = test::callOn(in);
    ASSERT_TRUE(effect.processImage(ctx));
    double before = 0, after = 0;
    for (std::size_t i = 0; i < in->area(); ++i) {
        before += luma(in->data()[i]);
        after += luma(ctx.outImage->data()[i]);
        ASSERT_TRUE(std::isfinite(ctx.outImage->data()[i].r));
    }
    // The sums cover the same number of pixels, so comparing them compares the mean luma, which
    // has to rise by more than 10 %.
    EXPECT_GT(after, before * 1.1);
}

}  // namespace
}  // namespace vusk
