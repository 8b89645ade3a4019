/*
 * Tests the colour balance from sliders to pixels. colorBalanceLevels turns the shadow, midtone
 * and highlight sliders into a black point, white point and gamma per channel, and
 * applyColorBalanceLevel maps one value through them. The effect does this in sRGB behind a table,
 * so the pixel test rebuilds the same path with its own transforms and compares. The last test
 * counts table fills while one effect object passes through a series of settings.
 */
#include "common/WorkCountsOf.h"
#include "effects/color/ColorBalanceEffect.h"

#include <gtest/gtest.h>

#include <memory>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "ColorTableRun.h"
#include "color/ColorTransform.h"
#include "frame/EffectIds.h"

namespace {

using namespace vusk;
using namespace vusk::test;

// The shift made by a slider at 100: 100 of 255 steps, about 0.392.
constexpr float kU = 100.0f / 255.0f;

// Sliders not named keep their defaults. Each name must exist, because the result of findParameter
// is dereferenced at once.
std::unique_ptr<ColorBalanceEffect> withSliders(const std::vector<std::pair<const char*, float>>& values) {
    auto e = std::make_unique<ColorBalanceEffect>();
    for (const auto& [name, v] : values) findParameter(e->parameters(), name)->setValue(v);
    return e;
}

void expectTriple(const std::array<float, 3>& got, const std::array<float, 3>& want, const std::string& what) {
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want[c], 1e-6f) << what << " channel " << c;
}

TEST(ColorBalanceEffect, SlidersGiveTheirLevels) {
    struct Case {
        std::vector<std::pair<const char*, float>> sliders;
        std::array<float, 3> black, white, gamma;
    };
    // A positive shadow slider lifts the black points of the other two channels, a negative one
    // lifts its own. Highlights mirror this: a positive slider lowers its own white point, a
    // negative one those of the others. Midtones drop the fraction of the slider, so 50.9 gives
    // the same gammas as 50.
    const Case cases[] = {
        {{}, {0, 0, 0}, {1, 1, 1}, {1, 1, 1}},
        {{{"SRed", 100}}, {0, kU, kU}, {1, 1, 1}, {1, 1, 1}},
        {{{"SRed", -100}}, {kU, 0, 0}, {1, 1, 1}, {1, 1, 1}},
        {{{"HRed", 100}}, {0, 0, 0}, {1 - kU, 1, 1}, {1, 1, 1}},
        {{{"HRed", -100}}, {0, 0, 0}, {1, 1 - kU, 1 - kU}, {1, 1, 1}},
        {{{"MRed", 50}}, {0, 0, 0}, {1, 1, 1}, {1.18f, 0.84f, 0.84f}},
        {{{"MRed", 50.9f}}, {0, 0, 0}, {1, 1, 1}, {1.18f, 0.84f, 0.84f}},
        // Equal values on all channels cancel.
        {{{"SRed", 60}, {"SGreen", 60}, {"SBlue", 60}}, {0, 0, 0}, {1, 1, 1}, {1, 1, 1}},
        {{{"SRed", -60}, {"SGreen", -60}, {"SBlue", -60}}, {0, 0, 0}, {1, 1, 1}, {1, 1, 1}},
        {{{"HRed", 70}, {"HGreen", 70}, {"HBlue", 70}}, {0, 0, 0}, {1, 1, 1}, {1, 1, 1}},
        {{{"MRed", -40}, {"MGreen", -40}, {"MBlue", -40}}, {0, 0, 0}, {1, 1, 1}, {1, 1, 1}},
    };
    for (const Case& c : cases) {
        const auto ep = withSliders(c.sliders);
        const ColorBalanceEffect& e = *ep;
        const ColorBalanceLevels l = colorBalanceLevels(e.parameters());
        const std::string what = c.sliders.empty() ? "defaults" : c.sliders[0].first;
        expectTriple(l.black, c.black, what + " black");
        expectTriple(l.white, c.white, what + " white");
        expectTriple(l.gamma, c.gamma, what + " gamma");
    }
    // The defaults take no power at all: the gamma is exactly 1.
    const ColorBalanceLevels defaults = colorBalanceLevels(ColorBalanceEffect().parameters());
    // Compared exactly, unlike the table of cases above, because a gamma a little off 1 would
    // still need a power.
    for (float g : defaults.gamma) EXPECT_EQ(g, 1.0f);
    EXPECT_FALSE(ColorBalanceEffect().isNeedProcessing());
    EXPECT_TRUE(withSliders({{"MBlue", 1}})->isNeedProcessing());
}

TEST(ColorBalanceEffect, ABlackPointAtItsWhitePointIsAHardThreshold) {
    // Green's black point lifted twice (by red's shadows and its own) past the white point its highlights lower.
    const auto ep = withSliders({{"SRed", 100}, {"SGreen", -100}, {"HGreen", 100}});
    const ColorBalanceEffect& e = *ep;
    const ColorBalanceLevels l = colorBalanceLevels(e.parameters());
    EXPECT_LT(l.black[2], l.white[2]);
    // Two lifts of 0.392 would put green's black point at 0.784, above its white point of 1 -
    // 0.392 = 0.608. The black point stops at the white point, so the range is empty but never
    // reversed.
    EXPECT_EQ(l.black[1], l.white[1]);
    const float w = l.white[1];
    EXPECT_EQ(applyColorBalanceLevel(w - 0.01f, l.black[1], w, 1.0f), 0.0f);
    // With black equal to white the usual scaling would divide zero by zero here; the value at the
    // threshold counts as white.
    EXPECT_EQ(applyColorBalanceLevel(w, l.black[1], w, 1.0f), 1.0f);
    EXPECT_EQ(applyColorBalanceLevel(w + 0.01f, l.black[1], w, 1.0f), 1.0f);
    struct Case {
        float x, black, white, exponent, want;
    };
    // The value is scaled between black and white, cut to 0 to 1, then raised to the exponent. So
    // 0.6 with black 0.2 gives 0.4 / 0.8 = 0.5, 1.3 with white 0.8 stops at 1, and 0.25 with
    // exponent 0.5 gives 0.5.
    const Case levels[] = {{0.5f, 0.0f, 1.0f, 1.0f, 0.5f},
                           {0.1f, 0.2f, 1.0f, 1.0f, 0.0f},
                           {0.6f, 0.2f, 1.0f, 1.0f, 0.5f},
                           {1.3f, 0.0f, 0.8f, 1.0f, 1.0f},
                           {0.25f, 0.0f, 1.0f, 0.5f, 0.5f}};
    for (const Case& c : levels) EXPECT_NEAR(applyColorBalanceLevel(c.x, c.black, c.white, c.exponent), c.want, 1e-6f);
}

TEST(ColorBalanceEffect, MapsThroughSrgbLevelsAndKeepsTheExcess) {
    PixelColorTransform toSrgb(createTolvaToSrgbTransform());
    PixelColorTransform toTolva(createSrgbToTolvaTransform());
    ASSERT_TRUE(toSrgb.valid() && toTolva.valid());
    const auto ep = withSliders({{"SRed", -100}, {"MGreen", 30}});
    ColorBalanceEffect& e = *ep;
    const ColorBalanceLevels l = colorBalanceLevels(e.parameters());
    const auto rule = [&](PixelRGB<float> c) {
        const PixelRGB<float> s = toSrgb(c);
        // The level function takes an exponent, so the gamma goes in as its reciprocal: a gamma
        // above 1 brightens the midtones.
        return toTolva({applyColorBalanceLevel(s.r, l.black[0], l.white[0], 1.0f / l.gamma[0]),
                        applyColorBalanceLevel(s.g, l.black[1], l.white[1], 1.0f / l.gamma[1]),
                        applyColorBalanceLevel(s.b, l.black[2], l.white[2], 1.0f / l.gamma[2])});
    };
    const std::vector<PixelRGB<float>> in = {{0.2f, 0.4f, 0.6f}, {0.75f, 0.5f, 0.25f}, {1.4f, 0.5f, -0.3f}};
    const auto out = runEffect(e, rowImage(in));
    for (std::size_t i = 0; i < in.size(); ++i) {
        const PixelRGB<float> c = clampValue(in[i]);
        const PixelRGB<float> want = rule(c);
        // The table interpolates a curved rule: within a few thousandths of it.
        EXPECT_NEAR(out->data()[i].r, want.r + (in[i].r - c.r), 4e-3f) << i;
        EXPECT_NEAR(out->data()[i].g, want.g + (in[i].g - c.g), 4e-3f) << i;
        EXPECT_NEAR(out->data()[i].b, want.b + (in[i].b - c.b), 4e-3f) << i;
    }
}

TEST(ColorBalanceEffect, FillsOnlyWhenTheLevelsChange) {
    ColorBalanceEffect e;
    const auto in = rowImage({{0.3f, 0.3f, 0.3f}});
    struct Step {
        const char* name;
        float value;
        int fills;
    };
    // 50 and 50.4 give the same whole midtone step, so the table stays.
    const Step steps[] = {{"SRed", 0, 1}, {"SRed", 0, 1}, {"MRed", 50, 2}, {"MRed", 50.4f, 2}, {"HBlue", 10, 3}};
    // The steps share one effect, so their order matters and earlier sliders stay set. The first
    // run fills the table even though SRed is at 0, since there is no table yet to reuse.
    for (const Step& s : steps) {
        findParameter(e.parameters(), s.name)->setValue(s.value);
        processDirect(e, in);
        EXPECT_EQ(test::tableFills(&e), s.fills) << s.name << " " << s.value;
    }
}

}  // namespace
