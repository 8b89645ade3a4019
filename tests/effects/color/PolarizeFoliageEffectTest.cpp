/*
 * Checks two effects that act on limited ranges of hue, one deepening blues and cyans, the other
 * changing greens. Their colour rules are called directly on single colours with strengths set by
 * hand, and the effects are run on images with strengths taken from sliders. In an effect run a
 * colour table stands between rule and pixel, so those tests use a colour on the table's grid or a
 * wider tolerance.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "ColorTableRun.h"
#include "color/ColorConversions.h"
#include "effects/EffectTestImages.h"
#include "effects/color/FoliageEnhanceEffect.h"
#include "effects/color/PolarizeEffect.h"

namespace {

using namespace vusk;
using namespace vusk::test;

// Hue is in degrees here, while hueWeight below takes a fraction of a full turn.
PixelRGB<float> hsvColour(float h, float s, float v) {
    PixelRGB<float> p;
    hsvToRgb(&p.r, &p.g, &p.b, h, s, v);
    return p;
}

float hsvSaturation(const PixelRGB<float>& p) {
    float h, s, v;
    rgbToHsv(&h, &s, &v, p.r, p.g, p.b);
    return s;
}

void expectNear(const PixelRGB<float>& got, const PixelRGB<float>& want, float tol, const char* what) {
    EXPECT_NEAR(got.r, want.r, tol) << what;
    EXPECT_NEAR(got.g, want.g, tol) << what;
    EXPECT_NEAR(got.b, want.b, tol) << what;
}

TEST(PolarizeEffect, AmountMapsToTheRootOfTheMappedValue) {
    // Squared, the expected values are 0, 0.25, 0.5 and 0.675. Up to 50 they equal the amount over
    // 100, but the full slider reaches just 0.675, so the mapping is not a straight line.
    struct Case {
        float amount, a;
    };
    for (const Case c : {Case{0, 0.0f}, Case{25, 0.5f}, Case{50, 0.70710677f}, Case{100, 0.82158387f}}) {
        PolarizeEffect e;
        findParameter(e.parameters(), "Amount")->setValue(c.amount);
        EXPECT_FLOAT_EQ(polarizeAmount(e.parameters()), c.a) << c.amount;
    }
    EXPECT_FLOAT_EQ(hueWeight(kPolarizeHues, 230.0f / 360.0f), 1.0f);
    EXPECT_FLOAT_EQ(hueWeight(kPolarizeHues, 150.0f / 360.0f), 0.0f);
}

TEST(PolarizeEffect, DeepensBluesAndLeavesGreysAndGreens) {
    const float a = 0.82158387f;
    struct Case {
        const char* what;
        PixelRGB<float> colour;
        bool changes;
    };
    const Case cases[] = {
        {"grey", {0.5f, 0.5f, 0.5f}, false},          {"black", {0.0f, 0.0f, 0.0f}, false},
        {"green", hsvColour(110, 0.6f, 0.7f), false}, {"red", hsvColour(10, 0.7f, 0.8f), false},
        {"blue", hsvColour(230, 0.5f, 0.8f), true},   {"cyan", hsvColour(190, 0.5f, 0.8f), true},
    };
    for (const Case& c : cases) {
        const PixelRGB<float> out = polarizeMap(kPolarizeHues, a, c.colour);
        if (c.changes) {
            // Saturation must rise while the channel sum falls, so a rule that only brightened or
            // only darkened evenly would not pass.
            EXPECT_GT(hsvSaturation(out), hsvSaturation(c.colour) + 0.02f) << c.what;
            EXPECT_LT(out.r + out.g + out.b, c.colour.r + c.colour.g + c.colour.b) << c.what;
        } else {
            expectNear(out, c.colour, 1e-4f, c.what);
        }
    }
}

TEST(PolarizeEffect, ScalesTheTablesChangeByTheAmountOnceMore) {
    PolarizeEffect e;
    findParameter(e.parameters(), "Amount")->setValue(100.0f);
    const float a = polarizeAmount(e.parameters());
    // A grid colour, so the table holds the rule's own value.
    const PixelRGB<float> c(0.25f, 0.5f, 1.0f);
    const PixelRGB<float> m = polarizeMap(kPolarizeHues, a, c);
    const auto out = processDirect(e, rowImage({c}));
    // The strength counts twice: the rule already used it to make m, and the effect then keeps
    // that share of the change. At 0.8216, a table change of 0.1 ends as about 0.082.
    expectNear(out->data()[0], {(m.r - c.r) * a + c.r, (m.g - c.g) * a + c.g, (m.b - c.b) * a + c.b}, 1e-5f, "blue");

    PolarizeEffect off;
    // An untouched effect must return its input exactly, values outside 0..1 included, which a
    // pass through a table could not promise.
    const auto in = makeRandomImage(8, 4, 5, -0.5f, 1.5f);
    const auto same = processDirect(off, in);
    for (unsigned long long i = 0; i < in->area(); ++i) EXPECT_EQ(same->data()[i], in->data()[i]) << i;
}

TEST(FoliageEnhanceEffect, AmountZeroIsCloseToTheIdentityWhateverTheShift) {
    const auto in = makeRandomImage(16, 8, 9);
    for (float shift : {-100.0f, 0.0f, 100.0f}) {
        FoliageEnhanceEffect e;
        findParameter(e.parameters(), "Shift")->setValue(shift);
        // A shift alone asks for processing although, at amount 0, the colours barely move. The
        // image is run for shift 0 as well, so the near-identity is checked in both states.
        EXPECT_EQ(e.isNeedProcessing(), shift != 0.0f);
        const auto out = processDirect(e, in);
        for (unsigned long long i = 0; i < in->area(); ++i)
            expectNear(out->data()[i], in->data()[i], 2e-3f, "amount 0");
    }
}

TEST(FoliageEnhanceEffect, OnlyGreensOfSomeSaturationChange) {
    const FoliagePowers powers;
    const float shift = 0.5f, amount = 1.2f;
    struct Case {
        const char* what;
        PixelRGB<float> colour;
        bool changes;
    };
    // The almost grey colour has a green hue but a saturation of only 0.0001 / 0.5001, about
    // 0.0002. It is thus the lack of saturation, not the hue, that must keep it still.
    const Case cases[] = {
        {"grey", {0.4f, 0.4f, 0.4f}, false},
        {"almost grey", {0.5f, 0.5001f, 0.5f}, false},
        {"red", hsvColour(10, 0.8f, 0.7f), false},
        {"blue", hsvColour(230, 0.8f, 0.7f), false},
        {"leaf green", hsvColour(100, 0.5f, 0.5f), true},
    };
    for (const Case& c : cases) {
        const PixelRGB<float> out = foliageMap(powers, kFoliageHues, shift, amount, c.colour);
        if (c.changes) {
            // The three channel differences are added without sign, so the test asks for a visible
            // change but not for a direction.
            EXPECT_GT(std::fabs(out.r - c.colour.r) + std::fabs(out.g - c.colour.g) + std::fabs(out.b - c.colour.b),
                      0.05f)
                << c.what;
        } else {
            expectNear(out, c.colour, 2e-3f, c.what);
        }
    }
    // Without saturation the colour comes back as given, out-of-range parts included.
    EXPECT_EQ(foliageMap(powers, kFoliageHues, shift, amount, {1.4f, 1.4f, 1.4f}), PixelRGB<float>(1.4f, 1.4f, 1.4f));
    // This fraction is 96.5 degrees, where the weight is full; the leaf green above, at 100, lies
    // close to it.
    EXPECT_FLOAT_EQ(hueWeight(kFoliageHues, 0.26805556f), 1.0f);
}

}  // namespace
