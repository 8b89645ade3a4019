// The faded-film look through its baked colour table.
#include <gtest/gtest.h>

#include <cmath>

#include "common/WorkCountsOf.h"
#include "effects/color/ColorTableRun.h"
#include "effects/EffectRun.h"
#include "effects/film/FadeEffect.h"
#include "filters/PixelLoops.h"
#include "frame/EffectIds.h"

namespace vusk {
namespace {

using namespace test;

// Full amount with the other listed sliders at 0 leaves only the look's own tone curve. ToningHue
// and ToningSaturation keep their values, which have no effect while the range is 0.
void setNeutral(FadeEffect& effect) {
    setSlider(effect, "Amount", 100);
    setSlider(effect, "Fade", 0);
    setSlider(effect, "Contrast", 0);
    setSlider(effect, "Saturation", 0);
    setSlider(effect, "ToningRange", 0);
}

TEST(FadeEffect, AmountZeroCopiesBitForBit) {
    FadeEffect effect;
    setSlider(effect, "Fade", 80);
    setSlider(effect, "ToningRange", 60);
    setSlider(effect, "Contrast", -70);
    // Values below 0 and above 1 are included because a pass through the table's clamped lookup
    // could disturb them.
    const auto in = makeRandomImage(7, 5, 11, -0.3f, 1.4f);
    const auto out = processDirect(effect, in);
    for (unsigned long long i = 0; i < in->area(); ++i) ASSERT_EQ(out->data()[i], in->data()[i]) << i;
    // With amount 0 the table is not even built.
    EXPECT_EQ(test::tableFills(&effect), 0);
}

TEST(FadeEffect, NeutralSettingsApplyTheToneCurveAndKeepTheExcess) {
    FadeEffect effect;
    setNeutral(effect);
    struct Case {
        PixelRGB<float> in, want;
        float tol;
    };
    // In the second case 1.5 is looked up as 1, maps to 1 and gets its excess of 0.5 back.
    // Likewise -0.2 is looked up as 0, maps to 0.185 and ends at -0.015.
    const Case cases[] = {
        {{0.0f, 1.0f, 0.5f}, {0.185f, 1.0f, 0.6f}, 1e-3f},
        // Looked up as 1 and 0; what lay outside comes back after the mix.
        {{1.5f, -0.2f, 0.5f}, {1.5f, 0.185f - 0.2f, 0.6f}, 1e-3f},
        {{0.3f, 0.3f, 0.3f}, {0.33f, 0.33f, 0.33f}, 5e-3f},
    };
    for (const Case& c : cases) {
        const auto out = processDirect(effect, rowImage({c.in}));
        expectPixelNear(out->data()[0], c.want, c.tol);
    }
}

TEST(FadeEffect, OnlyTheRuleSettingsRefillTheTable) {
    FadeEffect effect;
    setSlider(effect, "Amount", 60);
    const auto in = makeRandomImage(4, 3, 2);
    processDirect(effect, in);
    EXPECT_EQ(test::tableFills(&effect), 1);
    // The amount only mixes the looked-up colour with the input, so changing it must reuse the
    // table.
    setSlider(effect, "Amount", 90);
    processDirect(effect, in);
    EXPECT_EQ(test::tableFills(&effect), 1);
    struct Change {
        const char* name;
        float value;
    };
    const Change changes[] = {{"Fade", 40},        {"Contrast", -30},  {"Saturation", 50},
                              {"ToningRange", 70}, {"ToningHue", 120}, {"ToningSaturation", 20}};
    int fills = 1;
    for (const Change& c : changes) {
        setSlider(effect, c.name, c.value);
        processDirect(effect, in);
        processDirect(effect, in);
        // Each change is followed by two runs but may add only one fill, so the count goes from 2
        // after Fade to 7 after ToningSaturation. The changes pile up on the same effect.
        EXPECT_EQ(test::tableFills(&effect), ++fills) << c.name;
    }
}

TEST(FadeEffect, ToningKeepsTheLumaAndSparesPixelsFromTheRangeUp) {
    FadeSettings s;
    s.toningRange = 0.45f;
    s.toningSaturation = 0.75f;
    const auto colours = makeRandomImage(40, 40, 17);
    for (float hue : {0.0f, 0.3f, 0.55f, 0.9f}) {
        s.toningHue = hue;
        int toned = 0;
        for (unsigned long long i = 0; i < colours->area(); ++i) {
            const PixelRGB<float> c = colours->data()[i];
            // Calls the rule directly, so no error from a table lookup enters these tolerances.
            const PixelRGB<float> t = fadeToning(s, c);
            EXPECT_NEAR(luma(t), luma(c), 2e-5f) << hue;
            // From a luma of 0.45 upward the colour must stay as it was; below that, pixels whose
            // red and blue move visibly are counted.
            if (luma(c) >= s.toningRange)
                expectPixelNear(t, c, 1e-4f);
            else
                toned += std::fabs(t.r - c.r) + std::fabs(t.b - c.b) > 1e-3f;
        }
        // Without this count, a toning that did nothing would pass the checks above.
        EXPECT_GT(toned, 100) << hue;
    }
}

TEST(FadeEffect, ToningNeedsBothRangeAndSaturation) {
    // The input is kept dark, at most 0.3, because toning spares bright pixels and would prove
    // nothing there.
    const auto in = makeRandomImage(6, 6, 23, 0.0f, 0.3f);
    FadeEffect plain;
    setNeutral(plain);
    const auto want = processDirect(plain, in);
    // One of the two sliders is 0 in each round, and that alone must give the plain result bit for
    // bit despite the hue of 200.
    for (auto [range, saturation] : {std::pair{80.0f, 0.0f}, {0.0f, 100.0f}}) {
        FadeEffect effect;
        setNeutral(effect);
        setSlider(effect, "ToningHue", 200);
        setSlider(effect, "ToningRange", range);
        setSlider(effect, "ToningSaturation", saturation);
        const auto out = processDirect(effect, in);
        for (unsigned long long i = 0; i < in->area(); ++i) ASSERT_EQ(out->data()[i], want->data()[i]);
    }
}

TEST(FadeEffect, ContrastEndsGiveExponentsTwoAndAHalf) {
    struct Case {
        float slider, k;
    };
    // 50 lands halfway between no change at 1 and the end at 2, while -100 gives the reciprocal of
    // the exponent at 100.
    for (const Case& c : {Case{100, 2.0f}, Case{-100, 0.5f}, Case{50, 1.5f}}) {
        FadeEffect effect;
        setSlider(effect, "Contrast", c.slider);
        EXPECT_FLOAT_EQ(fadeContrastExponent(fadeSettings(effect.parameters()).contrast), c.k) << c.slider;
    }
}

TEST(FadeEffect, ACloneBuildsItsOwnTable) {
    auto effect = EffectFactory::instance().makeEffectWithID(effect_id::VUSKFadeEffect, nullptr);
    ASSERT_TRUE(effect);
    setSlider(*effect, "Amount", 70);
    setSlider(*effect, "Fade", 30);
    const auto in = makeRandomImage(5, 4, 9);
    const auto want = processDirect(*effect, in);
    const auto copy = std::dynamic_pointer_cast<FadeEffect>(effect->clone());
    ASSERT_TRUE(copy);
    // The clone starts without a table and fills one on its first run, while the original's count
    // stays at 1, so the two share no table state.
    EXPECT_EQ(test::tableFills(&*copy), 0);
    const auto got = processDirect(*copy, in);
    EXPECT_EQ(test::tableFills(&*copy), 1);
    EXPECT_EQ(test::tableFills(std::dynamic_pointer_cast<FadeEffect>(effect).get()), 1);
    for (unsigned long long i = 0; i < in->area(); ++i) ASSERT_EQ(got->data()[i], want->data()[i]);
}

}  // namespace
}  // namespace vusk
