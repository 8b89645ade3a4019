// What every detail effect shares: it is made by the factory, refuses an
// output of another size, and stands the input in for a developed image it
// cannot use.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "common/TestUtil.h"
#include "common/WorkCountsOf.h"
#include "effects/EffectTestImages.h"
#include "effects/detail/ClarityEffect.h"
#include "effects/detail/DepthEffect.h"
#include "effects/detail/DetailsEffect.h"
#include "effects/detail/MicroStructureEffect.h"
#include "effects/detail/SharpenEffect.h"
#include "effects/detail/StructureEffect.h"
#include "processing/EffectFactory.h"

namespace vusk {
namespace {

// The pointers refer to string literals in the tables below, so entries can be copied freely
// without owning any text.
struct Moved {
    const char* id;
    const char* slider;
    float value;
};

// Each effect with one slider moved so that it does its work.
const std::vector<Moved>& detailEffects() {
    static const std::vector<Moved> effects = {
        {"VUSKClarityEffect", "Clarity", 70.0f},     {"VUSKStructureEffect", "Amount", 40.0f},
        {"VUSKStructureHDREffect", "Amount", 60.0f}, {"VUSKDetailsEffect", "Overall_Small_Detail", 60.0f},
        {"VUSKSharpenEffect", "Amount", 60.0f},      {"VUSKMicroStructureEffect", "Amount", 60.0f},
        {"VUSKDepthEffect", "Amount", 60.0f},
    };
    return effects;
}

// The effects that keep background results, each with a slider that steers
// only its per-pixel pass.
struct Cached {
    // The slider that puts the effect to work. The pass slider may be the same one with another
    // value, as for Clarity, but its value must differ from the one in force in the first run, or
    // the output would not change.
    Moved moved;
    const char* passSlider;
    float passValue;
    // The effects are made by id and held as plain Effect pointers, while the counters belong to
    // the concrete classes. These two function pointers keep the class with its table entry, so
    // one loop can serve them all.
    std::size_t (*computations)(const Effect&);
    std::size_t (*kept)(const Effect&);
};

template <typename E>
std::size_t computationsOf(const Effect& e) {
    // The cast is to a reference, so an id that makes another class than E throws std::bad_cast
    // and fails the test instead of reading a wrong object.
    return test::computations(&dynamic_cast<const E&>(e));
}
template <typename E>
std::size_t keptOf(const Effect& e) {
    return dynamic_cast<const E&>(e).cache().size();
}
template <typename E>
Cached cached(const char* id, const char* slider, float value, const char* passSlider, float passValue) {
    return {{id, slider, value}, passSlider, passValue, &computationsOf<E>, &keptOf<E>};
}

// The id and the template argument of an entry must name the same effect, as the casts above rely
// on it. VUSKStructureHDREffect has no entry, so the two caching tests at the end do not run it.
const std::vector<Cached>& cachedEffects() {
    static const std::vector<Cached> effects = {
        cached<ClarityEffect>("VUSKClarityEffect", "Clarity", 70.0f, "Clarity", 20.0f),
        cached<StructureEffect>("VUSKStructureEffect", "Amount", 40.0f, "Amount", -30.0f),
        cached<DetailsEffect>("VUSKDetailsEffect", "Overall_Small_Detail", 60.0f, "Masking", 90.0f),
        cached<SharpenEffect>("VUSKSharpenEffect", "Amount", 60.0f, "Dehalo", 10.0f),
        cached<MicroStructureEffect>("VUSKMicroStructureEffect", "Amount", 60.0f, "Amount", 30.0f),
        cached<DepthEffect>("VUSKDepthEffect", "Amount", 60.0f, "Vividness", 50.0f),
    };
    return effects;
}

// Returns null for an id the factory does not know. The context may be null, which the tests use
// to run an effect without one.
std::shared_ptr<Effect> make(const Moved& m, std::shared_ptr<EffectContext> context) {
    auto effect = EffectFactory::instance().makeEffectWithID(m.id, nullptr);
    if (!effect) return nullptr;
    effect->setContext(std::move(context));
    test::setSlider(*effect, m.slider, m.value);
    return effect;
}

// A call over the whole input as a region of a picture 64 times as wide, so
// that every radius spans some pixels and the grids stay coarse.
EffectCallContext callOnRegion(const std::shared_ptr<const test::RgbImage>& input) {
    return test::callOn(input, input->rect(), test::fakeSourceImage(input->width() * 64, input->height() * 64));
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
    // Sliders are listed in the order the effect holds them, because they are compared by index.
    // The 0 for Shadows Repair on the depth effect holds only while this process has not been
    // started with the first application context, under which the default is 50.
    const Case cases[] = {
        {"VUSKClarityEffect", {{"Clarity", 0, 100, 0}}},
        {"VUSKStructureEffect", {{"Amount", -100, 100, 0}, {"Softness", 0, 100, 50}, {"Boost", 0, 100, 30}}},
        {"VUSKStructureHDREffect", {{"Amount", -100, 100, 0}, {"Softness", 0, 100, 50}, {"Boost", 0, 100, 50}}},
        {"VUSKDetailsEffect",
         {{"Overall_Small_Detail", -100, 100, 0},
          {"Overall_Medium_Detail", -100, 100, 0},
          {"Overall_Large_Detail", -100, 100, 0},
          {"HighlightsProtection", 0, 100, 0},
          {"Masking", 0, 100, 50}}},
        {"VUSKSharpenEffect",
         {{"Amount", 0, 100, 0}, {"Radius", 0, 100, 50}, {"Masking", 0, 100, 35}, {"Dehalo", 0, 100, 50}}},
        {"VUSKMicroStructureEffect", {{"Amount", 0, 100, 0}, {"Softness", 0, 100, 50}}},
        {"VUSKDepthEffect",
         {{"Amount", 0, 100, 0},
          {"Smoothness", -100, 100, 0},
          {"Brightness", -100, 100, 0},
          {"Shadows Repair", 0, 100, 0},
          {"Vividness", -100, 100, 0},
          {"Warmth", -100, 100, 0}}},
    };
    // Ties the two tables together: an effect added to one and forgotten in the other fails here.
    ASSERT_EQ(std::size(cases), detailEffects().size());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const auto effect = EffectFactory::instance().makeEffectWithID(c.id, nullptr);
        ASSERT_NE(effect, nullptr);
        EXPECT_EQ(effect->id(), c.id);
        // Stops the test on a wrong count, since the loop indexes the effect's parameters by the
        // length of the expected list.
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
    // The defaults must leave an effect idle, and one moved slider must wake it. The other tests
    // depend on this second half, because an idle effect would have nothing to compute.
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
        // One size is too narrow, one too low and one too wide, so neither a check of a single
        // dimension nor one that only looks for too small an output would pass.
        for (const _Size<int> size : {_Size<int>(6, 10), _Size<int>(12, 9), _Size<int>(13, 10)}) {
            EffectCallContext ctx = test::callOn(input);
            // Replaces the matching output that came with the call. The fill of -3 marks each
            // pixel, and the loop below finds any that was written.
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
    // Both images of a wrong size keep the input's 5:3 proportions, 10 x 6 and 60 x 36 against 30
    // x 18. Even a developed image that could be scaled to fit must be passed over for the input.
    const Case cases[] = {
        {"no context", nullptr},
        {"a context without a developed image", test::previewContext(nullptr)},
        {"a smaller developed image", test::previewContext(test::makeRandomImage(10, 6, 1))},
        {"a larger developed image", test::previewContext(test::makeRandomImage(60, 36, 2))},
    };
    for (const Moved& m : detailEffects()) {
        SCOPED_TRACE(m.id);
        // The reference is given the input itself as its developed image, which is what each case
        // below should fall back to.
        const auto reference = make(m, test::previewContext(input));
        ASSERT_NE(reference, nullptr);
        EffectCallContext expected = callOnRegion(input);
        ASSERT_TRUE(reference->processImage(expected));
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            const auto effect = make(m, c.context);
            EffectCallContext ctx = callOnRegion(input);
            ASSERT_TRUE(effect->processImage(ctx));
            for (std::size_t i = 0; i < input->area(); ++i)
                // Some grids add in parallel, so sums may differ in the last bit.
                test::expectPixelNear(ctx.outImage->data()[i], expected.outImage->data()[i], 1e-6f);
        }
    }
}

TEST(DetailEffects, SliderOnlyChangesRecomputeNothing) {
    auto input = test::makeRandomImage(40, 28, 31);
    for (const Cached& c : cachedEffects()) {
        SCOPED_TRACE(c.moved.id);
        const auto effect = make(c.moved, test::previewContext(input));
        EffectCallContext first = callOnRegion(input);
        ASSERT_TRUE(effect->processImage(first));
        // The slider moves on the same effect, with the same context and region, so nothing that
        // the background results depend on has changed.
        test::setSlider(*effect, c.passSlider, c.passValue);
        EffectCallContext second = callOnRegion(input);
        ASSERT_TRUE(effect->processImage(second));
        // Read after both runs: a total of 1 means that the second run took the kept result of the
        // first.
        EXPECT_EQ(c.computations(*effect), 1u);
        EXPECT_EQ(c.kept(*effect), 1u);
        bool changed = false;
        for (std::size_t i = 0; i < input->area() && !changed; ++i)
            changed = !(first.outImage->data()[i] == second.outImage->data()[i]);
        // Without this check an effect that returned its first output again would also pass the
        // two counts above.
        EXPECT_TRUE(changed) << "the pass slider changed nothing";
    }
}

TEST(DetailEffects, RunsThatMayNotCacheComputeAfreshAndKeepNothing) {
    auto input = test::makeRandomImage(24, 16, 9);
    struct Case {
        const char* what;
        bool context, useCache, exportMode;
    };
    // The last case has no context to carry the two flags, so its values for them are not used.
    const Case cases[] = {
        {"an export run", true, true, true},
        {"caching switched off", true, false, false},
        {"no context at all", false, true, false},
    };
    for (const Cached& c : cachedEffects()) {
        for (const Case& k : cases) {
            SCOPED_TRACE(std::string(c.moved.id) + ", " + k.what);
            const auto effect = make(c.moved, test::previewContext(input));
            EffectCallContext preview = callOnRegion(input);
            ASSERT_TRUE(effect->processImage(preview));
            // The preview must have left something in the cache, or finding it empty at the end
            // would prove nothing.
            ASSERT_EQ(c.kept(*effect), 1u);
            std::shared_ptr<EffectContext> context;
            if (k.context) {
                context = test::previewContext(input);
                context->useCache = k.useCache;
                context->exportMode = k.exportMode;
            }
            effect->setContext(context);
            // Two runs, so that the second would show up in the count if it reused what the first
            // one computed.
            for (int run = 0; run < 2; ++run) {
                EffectCallContext ctx = callOnRegion(input);
                ASSERT_TRUE(effect->processImage(ctx));
            }
            // One computation for the preview and one for each of the two runs make 3. The cache
            // must also be empty, so the result kept by the preview has been dropped and not
            // merely ignored.
            EXPECT_EQ(c.computations(*effect), 3u);
            EXPECT_EQ(c.kept(*effect), 0u);
        }
    }
}

}  // namespace
}  // namespace vusk
