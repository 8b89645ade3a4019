/*
 * Checks that an effect holding a list of other effects gives the same pixels as running those
 * effects one after another. The list goes into the effect's first parameter as optional data, and
 * the effect is then run directly on a small ramp. The expected picture comes from single factory
 * effects chained by hand, each output feeding the next. The output buffer starts at -1, a value
 * the ramp does not contain, so a refused list can be told from a processed one.
 */
#include <gtest/gtest.h>

#include "DevelopTestSupport.h"

#include <memory>
#include <string>
#include <vector>

#include "effects/develop/CumulativeJPEGEffect.h"
#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"

namespace vusk {
namespace {

using test::samePixels;

using Image = _ImageData<PixelRGB<float>>;
using List = std::vector<Parameter::EffectParameter>;

// Red grows along x from 0.1 to 0.7 and green along y from 0.2 to 0.6. Unequal sides and separate
// channels make swapped axes visible.
std::shared_ptr<Image> ramp() {
    auto image = std::make_shared<Image>(_Size<int>{5, 3}, TOLVA_RGB);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) image->at(x, y) = {0.1f + 0.15f * x, 0.2f + 0.2f * y, 0.3f};
    return image;
}

struct RunResult {
    std::shared_ptr<Image> output;
    bool result;
    std::shared_ptr<Image> given;  // the output buffer handed in
};

RunResult runList(const Parameter::OptionalData& data, bool secondInput, const std::shared_ptr<Image>& input) {
    DrovaneCumulativeJPEGEffect effect;
    EffectParameters parameters(effect.getCurrentParameters());
    // The list belongs to the first parameter. The change is made on a copy of the parameters and
    // takes effect through setParameters.
    parameters.list.front().setOptionalData(data);
    effect.setParameters(parameters.list);
    auto output = std::make_shared<Image>(input->size(), PixelRGB<float>(-1.0f, -1.0f, -1.0f), TOLVA_RGB);
    // The second input is either the input itself or null; the null case is the one in which the
    // effect just copies.
    EffectCallContext ctx(input, output, secondInput ? input : nullptr, input->rect(), nullptr, nullptr);
    const bool result = effect.processImage(ctx);
    // The output is read back from the context, so an image the effect put there would be the one
    // compared.
    return {ctx.outImage, result, output};
}

// The chain run by hand, one factory effect after the other.
std::shared_ptr<Image> byHand(const List& list, std::shared_ptr<Image> image) {
    // Runs in list order with each output becoming the next input. An empty list returns the image
    // passed in, not a copy. The names must exist, as the found parameter is used unchecked.
    for (const auto& [id, values] : list) {
        auto effect = EffectFactory::instance().makeEffectWithID(id, nullptr);
        for (const auto& [name, value] : values) findParameter(effect->parameters(), name)->setValue(value);
        auto out = std::make_shared<Image>(image->size(), TOLVA_RGB);
        EffectCallContext ctx(image, out, image, image->rect(), nullptr, nullptr);
        effect->processImageWrapper(ctx);
        image = out;
    }
    return image;
}

TEST(CumulativeJPEGEffect, RunsTheListAsOneEffect) {
    const List exposure = {{effect_id::VUSKExposureEffect, {{"Exposure", 40.0f}}}};
    const List two = {{effect_id::VUSKExposureEffect, {{"Exposure", 40.0f}}},
                      {effect_id::VUSKContrastEffect, {{"Contrast", 30.0f}}}};
    const List atDefaults = {{effect_id::VUSKExposureEffect, {{"Exposure", 0.0f}}}};
    // The unknown member comes second, after a valid one, so the case shows that a bad list leaves
    // the output untouched even when its start could have run.
    const List unknownId = {{effect_id::VUSKExposureEffect, {{"Exposure", 40.0f}}}, {"NoSuchEffect", {}}};
    const List unknownName = {{effect_id::VUSKExposureEffect, {{"Exposure", 40.0f}}},
                              {effect_id::VUSKContrastEffect, {{"Contrast", 30.0f}, {"Nonsense", 1.0f}}}};
    // 400 lies above the slider's range; the expected picture is made with 100.
    const List clamped = {{effect_id::VUSKExposureEffect, {{"Exposure", 400.0f}}}};
    const List clampedByHand = {{effect_id::VUSKExposureEffect, {{"Exposure", 100.0f}}}};
    auto input = ramp();

    struct Case {
        const char* name;
        Parameter::OptionalData data;
        bool secondInput;
        bool result;
        std::shared_ptr<Image> expected;  // null: the output is left untouched
    };
    const Case cases[] = {
        {"no second input copies whatever the data", std::string("x"), false, true, input},
        {"not a list", std::vector<float>{}, true, false, nullptr},
        {"empty list", List{}, true, true, input},
        {"member at its defaults is skipped", atDefaults, true, true, input},
        {"one processed member", exposure, true, true, byHand(exposure, input)},
        {"two processed members", two, true, true, byHand(two, input)},
        {"unknown identifier", unknownId, true, false, nullptr},
        {"unknown parameter", unknownName, true, false, nullptr},
        {"values are clamped", clamped, true, true, byHand(clampedByHand, input)},
    };
    for (const Case& c : cases) {
        const RunResult run = runList(c.data, c.secondInput, input);
        EXPECT_EQ(run.result, c.result) << c.name;
        if (c.expected) {
            EXPECT_TRUE(samePixels(*run.output, *c.expected)) << c.name;
        } else {
            // The -1 from runList must still be there after a refusal.
            EXPECT_EQ(run.output->at(0, 0).r, -1.0f) << c.name;
        }
    }
    // Proves that exposure 40 changes the ramp. Otherwise the comparisons above could pass with an
    // effect that merely copies.
    EXPECT_FALSE(samePixels(*byHand(exposure, input), *input));
}

TEST(CumulativeJPEGEffect, LensCorrectionValuesAreIgnored) {
    auto input = ramp();
    auto lens = EffectFactory::instance().makeEffectWithID(effect_id::VUSKLensCorrectionEffect, nullptr);
    // Stops here on a failed creation, because the loop below reads the effect's parameters.
    ASSERT_TRUE(lens);
    List list = {{effect_id::VUSKLensCorrectionEffect, {}}};
    // Puts every parameter at its maximum, as far from a neutral setting as the list can ask for,
    // yet the outcome must be the one at defaults.
    for (const Parameter& p : lens->getCurrentParameters()) list[0].second[p.name()] = p.maxValue();
    const RunResult run = runList(list, true, input);
    EXPECT_TRUE(run.result);
    // Without a source image the lens correction has nothing to correct at
    // its defaults: the picture comes through as it was.
    EXPECT_TRUE(samePixels(*run.output, *input));
}

TEST(CumulativeJPEGEffect, IsMadeByTheFactoryAndNeedsAList) {
    auto effect = EffectFactory::instance().makeEffectWithID(effect_id::QZDrovaneCumulativeJPEGEffect, nullptr);
    ASSERT_TRUE(effect);
    EXPECT_EQ(effect->id(), effect_id::QZDrovaneCumulativeJPEGEffect);
    // Freshly made, the effect holds no list and so has nothing to do.
    EXPECT_FALSE(effect->isNeedProcessing());
}

}  // namespace
}  // namespace vusk
