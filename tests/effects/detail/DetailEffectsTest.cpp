// What every detail effect shares: it is made by the factory, refuses an
// output of another size, and stands the input in for a developed image it
// cannot use.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "common/TestUtil.h"
#include "effects/EffectTestImages.h"
#include "processing/EffectFactory.h"

namespace vusk {
namespace {

struct Moved {
    const char* id;
    const char* slider;
    float value;
};

// Each effect with one slider moved so that it does its work.
const std::vector<Moved>& detailEffects() {
    static const std::vector<Moved> effects = {
        {"VUSKClarityEffect", "Clarity", 70.0f},
        {"VUSKStructureEffect", "Amount", 40.0f},
        {"VUSKStructureHDREffect", "Amount", 60.0f},
    };
    return effects;
}

std::shared_ptr<Effect> make(const Moved& m, std::shared_ptr<EffectContext> context) {
    auto effect = EffectFactory::instance().makeEffectWithID(m.id, nullptr);
    if (!effect) return nullptr;
    effect->setContext(std::move(context));
    test::setSlider(*effect, m.slider, m.value);
    return effect;
}

TEST(DetailEffects, AreMadeByTheFactoryWithTheirSlidersAndIdleAtTheirDefaults) {
    struct Slider {
        const char* name;
        float min, max, def;
    };
    struct Case {
        const char* id;
        std::vector<Slider> sliders;
    };
    const Case cases[] = {
        {"VUSKClarityEffect", {{"Clarity", 0, 100, 0}}},
        {"VUSKStructureEffect", {{"Amount", -100, 100, 0}, {"Softness", 0, 100, 50}, {"Boost", 0, 100, 30}}},
        {"VUSKStructureHDREffect", {{"Amount", -100, 100, 0}, {"Softness", 0, 100, 50}, {"Boost", 0, 100, 50}}},
    };
    ASSERT_EQ(std::size(cases), detailEffects().size());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const auto effect = EffectFactory::instance().makeEffectWithID(c.id, nullptr);
        ASSERT_NE(effect, nullptr);
        EXPECT_EQ(effect->id(), c.id);
        ASSERT_EQ(effect->parameters().size(), c.sliders.size());
        for (std::size_t i = 0; i < c.sliders.size(); ++i) {
            const Parameter& p = effect->parameters()[i];
            EXPECT_EQ(p.name(), c.sliders[i].name);
            EXPECT_EQ(p.minValue(), c.sliders[i].min);
            EXPECT_EQ(p.maxValue(), c.sliders[i].max);
            EXPECT_EQ(p.value(), c.sliders[i].def);
        }
        EXPECT_FALSE(effect->isNeedProcessing());
    }
    for (const Moved& m : detailEffects()) {
        const auto effect = make(m, nullptr);
        EXPECT_TRUE(effect->isNeedProcessing()) << m.id;
    }
}

TEST(DetailEffects, AnOutputOfAnotherSizeIsRefusedUntouched) {
    for (const Moved& m : detailEffects()) {
        SCOPED_TRACE(m.id);
        auto input = test::makeRandomImage(12, 10, 2);
        const auto effect = make(m, test::previewContext(input));
        ASSERT_NE(effect, nullptr);
        for (const _Size<int> size : {_Size<int>(6, 10), _Size<int>(12, 9), _Size<int>(13, 10)}) {
            EffectCallContext ctx = test::callOn(input);
            ctx.outImage = test::makeImage(size.width, size.height, PixelRGB<float>(-3.0f));
            bool ok = true;
            const std::string err = test::captureStderr([&] { ok = effect->processImage(ctx); });
            EXPECT_FALSE(ok);
            EXPECT_NE(err.find("Output image doesn't match the input image"), std::string::npos) << err;
            for (std::size_t i = 0; i < ctx.outImage->area(); ++i) ASSERT_EQ(ctx.outImage->data()[i].g, -3.0f);
        }
    }
}

TEST(DetailEffects, WithoutAUsableDevelopedImageTheInputStandsIn) {
    auto input = test::makeRandomImage(30, 18, 21);
    struct Case {
        const char* what;
        std::shared_ptr<EffectContext> context;
    };
    const Case cases[] = {
        {"no context", nullptr},
        {"a context without a developed image", test::previewContext(nullptr)},
        {"a smaller developed image", test::previewContext(test::makeRandomImage(10, 6, 1))},
        {"a larger developed image", test::previewContext(test::makeRandomImage(60, 36, 2))},
    };
    for (const Moved& m : detailEffects()) {
        SCOPED_TRACE(m.id);
        const auto reference = make(m, test::previewContext(input));
        ASSERT_NE(reference, nullptr);
        EffectCallContext expected = test::callOn(input);
        ASSERT_TRUE(reference->processImage(expected));
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            const auto effect = make(m, c.context);
            EffectCallContext ctx = test::callOn(input);
            ASSERT_TRUE(effect->processImage(ctx));
            for (std::size_t i = 0; i < input->area(); ++i)
                test::expectPixelNear(ctx.outImage->data()[i], expected.outImage->data()[i], 0.0f);
        }
    }
}

}  // namespace
}  // namespace vusk
