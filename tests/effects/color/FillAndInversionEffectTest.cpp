/*
 * Checks two simple colour effects on one-row images against expected pixels written out by hand.
 * Parameters are changed by taking a copy of the effect's list, editing it by name and handing the
 * whole list back. The inputs include channels outside 0..1, so any clamping inside an effect
 * would show as a wrong pixel. Both effects are constructed directly, because the factory does not
 * offer them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "effects/EffectRun.h"
#include "effects/color/ColorsInversionEffect.h"
#include "effects/color/FillWithColorEffect.h"
#include "processing/EffectFactory.h"

namespace vusk {
namespace {

using test::RgbImage;

// Parameters not named in the request keep their current values. A name that matches nothing is
// skipped without an error, so a misspelt one leaves the effect at its defaults.
void setAll(Effect& effect, const std::vector<std::pair<std::string, float>>& values) {
    std::vector<Parameter> list = effect.getCurrentParameters();
    for (const auto& [name, value] : values)
        for (Parameter& p : list)
            if (p.name() == name) p.setValue(value);
    effect.setParameters(list);
}

void expectPixel(const PixelRGB<float>& got, const PixelRGB<float>& want, const std::string& what) {
    EXPECT_NEAR(got.r, want.r, 1e-5f) << what;
    EXPECT_NEAR(got.g, want.g, 1e-5f) << what;
    EXPECT_NEAR(got.b, want.b, 1e-5f) << what;
}

TEST(FillWithColorEffectTest, AmountMovesEveryPixelTowardsTheColour) {
    const auto input = test::rowImage({{0.2f, 0.4f, 0.6f}, {1.5f, -0.25f, 0.0f}});
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, float>> values;
        PixelRGB<float> first, second;
    };
    // Halfway to white is the mean of the channel and 1: 0.2 gives 0.6, 1.5 gives 1.25 and -0.25
    // gives 0.375. At amount 100 the input no longer matters, which is why both pixels expect the
    // same colour.
    const std::vector<Case> cases = {
        {"amount 0 copies", {}, {0.2f, 0.4f, 0.6f}, {1.5f, -0.25f, 0.0f}},
        {"amount 100 gives the default green", {{"Amount", 100}}, {0, 1, 0}, {0, 1, 0}},
        {"halfway to white",
         {{"Amount", 50}, {"Red", 100}, {"Green", 100}, {"Blue", 100}},
         {0.6f, 0.7f, 0.8f},
         {1.25f, 0.375f, 0.5f}},
        {"a chosen colour",
         {{"Amount", 100}, {"Red", 30}, {"Green", 0}, {"Blue", 90}},
         {0.3f, 0, 0.9f},
         {0.3f, 0, 0.9f}},
    };
    for (const Case& c : cases) {
        FillWithColorEffect effect;
        setAll(effect, c.values);
        // Every case with values sets a nonzero amount, so an empty list is the one that needs no
        // processing.
        EXPECT_EQ(effect.isNeedProcessing(), !c.values.empty()) << c.what;
        const auto output = test::runEffect(effect, input);
        expectPixel(output->data()[0], c.first, c.what);
        expectPixel(output->data()[1], c.second, c.what);
    }
    EXPECT_EQ(FillWithColorEffect().id(), "VUSKFillWithColorEffect");
}

TEST(ColorsInversionEffectTest, TheSwitchChoosesCopyNegativeOrHalfATurnOfHue) {
    // The second and fourth pixels tell the two modes apart. For red and for the over-range pixel
    // the largest and smallest channels add up to 1, so the negative and the half turn of hue give
    // the same result.
    const auto input = test::rowImage({{1, 0, 0}, {0.2f, 0.6f, 0.2f}, {1.5f, 0.5f, -0.5f}, {0.3f, 0.3f, 0.3f}});
    struct Case {
        const char* what;
        float s;
        std::vector<PixelRGB<float>> expected;
    };
    // The switch has three zones. Values strictly between -0.5 and 0.5 copy, -0.5 itself already
    // gives the negative, and -1 turns the hue. The turn replaces each channel by largest plus
    // smallest minus the channel: with 0.6 and 0.2, a channel of 0.2 becomes 0.6 and one of 0.6
    // becomes 0.2.
    const std::vector<Case> cases = {
        {"0 copies", 0.0f, {{1, 0, 0}, {0.2f, 0.6f, 0.2f}, {1.5f, 0.5f, -0.5f}, {0.3f, 0.3f, 0.3f}}},
        {"0.49 copies", 0.49f, {{1, 0, 0}, {0.2f, 0.6f, 0.2f}, {1.5f, 0.5f, -0.5f}, {0.3f, 0.3f, 0.3f}}},
        {"1 is the negative, unclamped",
         1.0f,
         {{0, 1, 1}, {0.8f, 0.4f, 0.8f}, {-0.5f, 0.5f, 1.5f}, {0.7f, 0.7f, 0.7f}}},
        {"-0.5 exactly is the negative",
         -0.5f,
         {{0, 1, 1}, {0.8f, 0.4f, 0.8f}, {-0.5f, 0.5f, 1.5f}, {0.7f, 0.7f, 0.7f}}},
        // Red turns cyan; green's hue turns magenta at the same saturation
        // and lightness; grey has no hue to turn.
        {"-1 turns the hues", -1.0f, {{0, 1, 1}, {0.6f, 0.2f, 0.6f}, {-0.5f, 0.5f, 1.5f}, {0.3f, 0.3f, 0.3f}}},
    };
    for (const Case& c : cases) {
        ColorsInversionEffect effect;
        setAll(effect, {{"Switch", c.s}});
        const auto output = test::runEffect(effect, input);
        for (std::size_t i = 0; i < c.expected.size(); ++i)
            expectPixel(output->data()[i], c.expected[i], std::string(c.what) + ", pixel " + std::to_string(i));
        if (c.s > -0.5f && c.s < 0.5f) {
            // The tolerance above would accept small rounding errors. In the copying zone the
            // bytes themselves must match.
            EXPECT_EQ(std::memcmp(output->data(), input->data(), input->sizeInBytes()), 0) << c.what;
        }
    }
    EXPECT_EQ(ColorsInversionEffect().id(), "VUSKColorsInversionEffect");
}

TEST(FillAndInversionEffectTest, TheFactoryMakesNeither) {
    // Asking for either id returns null, although both classes report these same ids when
    // constructed.
    for (const char* id : {"VUSKFillWithColorEffect", "VUSKColorsInversionEffect"})
        EXPECT_EQ(EffectFactory::instance().makeEffectWithID(id, nullptr), nullptr) << id;
}

}  // namespace
}  // namespace vusk
