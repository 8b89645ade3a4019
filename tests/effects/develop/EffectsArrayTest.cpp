/*
 * Tests an effect built from a fixed row of member effects: which members run, which intermediate
 * result is kept between runs, and when the members may share one buffer. Counting members log
 * their index as they run, so a restart in the middle shows as a shorter log. The cache depends on
 * the order of calls: changing a parameter and then running with a second input keeps the step
 * before the changed member, and a later run can start there. Sharing members report whether input
 * and output were one image. The last tests check the factory's ready-made composites.
 */
#include <gtest/gtest.h>

#include "DevelopTestSupport.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "effects/develop/EffectsArray.h"
#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"

namespace vusk {
namespace {

using test::samePixels;

using Image = _ImageData<PixelRGB<float>>;

// Adds its parameter's value to every channel and counts its runs, so a test
// sees both which members ran and in which order they were applied.
class CountingEffect : public Effect {
public:
    // setParametersDefault runs in the body, after parameter_ is set, since defaultParameters
    // builds its entry from that name. The log is borrowed and must outlive the effect.
    CountingEffect(std::string parameter, std::vector<int>* runs, int index)
        : Effect("CountingEffect"), parameter_(std::move(parameter)), runs_(runs), index_(index) {
        setParametersDefault();
    }
    bool processImage(EffectCallContext& ctx) override {
        runs_->push_back(index_);
        const float add = getParameterValue(parameters(), parameter_);
        for (int y = 0; y < ctx.inImage->height(); ++y)
            for (int x = 0; x < ctx.inImage->width(); ++x) {
                const PixelRGB<float>& p = ctx.inImage->at(x, y);
                // Doubling before adding makes the order of members visible. Adding 3 and then 10
                // gives 4v + 16, while 10 and then 3 gives 4v + 23.
                ctx.outImage->at(x, y) = {p.r * 2.0f + add, p.g * 2.0f + add, p.b * 2.0f + add};
            }
        return true;
    }
    std::vector<Parameter> defaultParameters() const override {
        // The default is 0, and a member left there is passed over by the array, so a test picks
        // the members that run by moving their parameters.
        return {Parameter(parameter_, -100.0f, 100.0f, 0.0f, false, [](float x) { return x; })};
    }

private:
    std::string parameter_;
    std::vector<int>* runs_;
    int index_;
};

// The five parameters of the develop composite, one counting member each.
class CountingArray : public EffectsArray<5> {
public:
    explicit CountingArray(std::vector<int>* runs) : EffectsArray<5>("CountingArray", members(runs)) {}

private:
    // Static, because it is called for the base class's constructor argument, before the object
    // itself exists.
    static Members members(std::vector<int>* runs) {
        const char* names[] = {"Temperature", "Exposure", "Highlights", "Smart Tone", "Contrast"};
        Members m;
        // The index a member logs is its position in the array, which is also how cachedIndex
        // counts.
        for (int i = 0; i < 5; ++i) m[i] = std::make_unique<CountingEffect>(names[i], runs, i);
        return m;
    }
};

struct RunResult {
    std::shared_ptr<Image> output;
    bool result;
};

// An empty rectangle stands for the whole input. The second input, when asked for, is the input
// itself; it decides whether the cache takes part.
RunResult runOn(Effect& effect, const std::shared_ptr<const Image>& input, bool withSecondInput, _Rect<int> rect = {}) {
    auto output = std::make_shared<Image>(input->size(), TOLVA_RGB);
    EffectCallContext ctx(input, output, withSecondInput ? input : nullptr, rect.isEmptyRect() ? input->rect() : rect,
                          nullptr, nullptr);
    const bool result = effect.processImage(ctx);
    return {ctx.outImage, result};
}

void set(Effect& effect, const std::string& name, float value) {
    // The name must belong to the effect, because the found parameter is used unchecked.
    findParameter(effect.parameters(), name)->setValue(value);
}

std::shared_ptr<Image> ramp() {
    auto image = std::make_shared<Image>(_Size<int>{4, 3}, TOLVA_RGB);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) image->at(x, y) = {0.1f * x, 0.2f * y, 0.05f};
    return image;
}

TEST(EffectsArray, ParametersAreTheMembersInOrder) {
    std::vector<int> runs;
    CountingArray array(&runs);
    std::vector<std::string> names;
    // The array has no parameters of its own here: each name comes from one member, in position
    // order.
    for (const Parameter& p : array.getCurrentParameters()) names.push_back(p.name());
    EXPECT_EQ(names, (std::vector<std::string>{"Temperature", "Exposure", "Highlights", "Smart Tone", "Contrast"}));
}

TEST(EffectsArray, ContrastChangedTwiceRestartsAtContrastOnly) {
    std::vector<int> runs;
    CountingArray array(&runs);
    auto input = ramp();
    set(array, "Exposure", 3.0f);
    runOn(array, input, true);  // drops nothing, stores the output of member 0
    runs.clear();
    set(array, "Contrast", 10.0f);
    const RunResult first = runOn(array, input, true);
    // Contrast is member 4, and the kept output of member 0 is the starting point, so the run
    // covers members 1 to 4. Of these, Exposure and Contrast are off their defaults.
    EXPECT_EQ(runs, (std::vector<int>{1, 4}));  // members with a default parameter pass through
    // The step just before the changed member is kept, so another change of Contrast needs member
    // 4 alone.
    EXPECT_EQ(array.cachedIndex(), 3);
    runs.clear();
    set(array, "Contrast", 20.0f);
    const RunResult second = runOn(array, input, true);
    EXPECT_EQ(runs, (std::vector<int>{4}));

    // The restarted result is the one a run from scratch gives.
    std::vector<int> freshRuns;
    CountingArray fresh(&freshRuns);
    set(fresh, "Exposure", 3.0f);
    set(fresh, "Contrast", 20.0f);
    // The fresh array runs without a second input, so its picture owes nothing to a cache.
    EXPECT_TRUE(samePixels(*second.output, *runOn(fresh, input, false).output));
    EXPECT_TRUE(second.result);
}

TEST(EffectsArray, WhenTheCacheIsStoredUsedOrDropped) {
    struct Case {
        const char* name;
        bool secondInput;
        std::string parameter;  // changed before the second run; empty: nothing changes
        _Rect<int> secondRect;  // the empty rectangle: the same region
        std::vector<int> secondRuns;
        int cachedAfter;
    };
    // Temperature and Contrast are off their defaults, so a full run logs 0 and 4. A change of
    // member 0 has no earlier step to keep, and a run without changes keeps none either; both end
    // at -1. Without a second input the old step 3 survives unused. A new region makes step 3
    // useless, so everything runs and step 3 is stored again for that region.
    const std::vector<Case> cases = {
        {"first member never caches", true, "Temperature", {}, {0, 4}, -1},
        {"no change recomputes all", true, "", {}, {0, 4}, -1},
        {"no second input neither stores nor drops", false, "Contrast", {}, {0, 4}, 3},
        {"a new region drops the cache", true, "Contrast", {1, 0, 2, 2}, {0, 4}, 3},
    };
    for (const Case& c : cases) {
        std::vector<int> runs;
        CountingArray array(&runs);
        auto input = ramp();
        set(array, "Temperature", 1.0f);
        set(array, "Contrast", 5.0f);
        runOn(array, input, true);  // first = 0: runs all, stores nothing
        set(array, "Contrast", 6.0f);
        runOn(array, input, true);  // stores the output of member 3
        ASSERT_EQ(array.cachedIndex(), 3) << c.name;
        // The two preparing runs are wiped from the log, so the check sees the last run alone.
        runs.clear();
        if (!c.parameter.empty()) set(array, c.parameter, 9.0f);
        runOn(array, input, c.secondInput, c.secondRect);
        EXPECT_EQ(runs, c.secondRuns) << c.name;
        EXPECT_EQ(array.cachedIndex(), c.cachedAfter) << c.name;
    }
}

TEST(EffectsArray, ClearCacheDropsTheKeptStep) {
    std::vector<int> runs;
    CountingArray array(&runs);
    auto input = ramp();
    set(array, "Smart Tone", 2.0f);
    runOn(array, input, true);
    // Smart Tone is member 3, so step 2 is kept even though members 0 to 2 all pass through.
    EXPECT_EQ(array.cachedIndex(), 2);
    array.clearCache();
    EXPECT_EQ(array.cachedIndex(), -1);
}

TEST(EffectsArray, AllMembersPassingThroughGiveTheInput) {
    std::vector<int> runs;
    CountingArray array(&runs);
    auto input = ramp();
    const RunResult run = runOn(array, input, true);
    EXPECT_TRUE(runs.empty());
    // With no member running, the input must still reach the separate output buffer.
    EXPECT_TRUE(samePixels(*run.output, *input));
}

// Doubles every channel pixel by pixel (safe in place) and notes whether it
// was handed one image as input and output.
class SharingMember : public Effect {
public:
    // The flag is borrowed and overwritten by every run, so with two members it holds what the
    // last one saw.
    SharingMember(bool inPlace, bool* shared) : Effect("SharingMember"), inPlace_(inPlace), shared_(shared) {
        setParametersDefault();
    }
    bool processImage(EffectCallContext& ctx) override {
        *shared_ = ctx.inImage == ctx.outImage;
        for (int y = 0; y < ctx.inImage->height(); ++y)
            for (int x = 0; x < ctx.inImage->width(); ++x) {
                // A copy of the pixel, so writing the output cannot change the values being read
                // when both are one image.
                const PixelRGB<float> p = ctx.inImage->at(x, y);
                ctx.outImage->at(x, y) = {p.r * 2.0f, p.g * 2.0f, p.b * 2.0f};
            }
        return true;
    }
    bool writesInPlace() const override { return inPlace_; }
    // With no parameters to move off their defaults, the member has to ask for processing itself,
    // or the doubling would not be certain to happen.
    bool isNeedProcessing() const override { return true; }
    std::vector<Parameter> defaultParameters() const override { return {}; }

private:
    bool inPlace_;
    bool* shared_;
};

template <int N>
class SharingArray : public EffectsArray<N> {
public:
    SharingArray(bool inPlace, bool* shared) : EffectsArray<N>("SharingArray", members(inPlace, shared)) {}

private:
    static typename EffectsArray<N>::Members members(bool inPlace, bool* shared) {
        typename EffectsArray<N>::Members m;
        // Each position gets its own member, all reporting into the same flag.
        for (auto& member : m) member = std::make_unique<SharingMember>(inPlace, shared);
        return m;
    }
};

TEST(EffectsArray, AnArrayOfMembersThatAllWriteInPlaceGetsThePictureItself) {
    struct Case {
        const char* name;
        int members;
        bool memberInPlace, arrayInPlace;
    };
    const Case cases[] = {{"one in-place member", 1, true, true},
                          {"one member apart", 1, false, false},
                          {"two in-place members", 2, true, true},
                          {"two members apart", 2, false, false}};
    for (const Case& c : cases) {
        bool shared = false;
        std::unique_ptr<Effect> array;
        // The member count is a template argument, so the number in the table has to choose
        // between two types.
        if (c.members == 1)
            array = std::make_unique<SharingArray<1>>(c.memberInPlace, &shared);
        else
            array = std::make_unique<SharingArray<2>>(c.memberInPlace, &shared);
        EXPECT_EQ(array->writesInPlace(), c.arrayInPlace) << c.name;
        auto picture = ramp();
        // The picture is overwritten by the run, so the values to compare with are saved first.
        const auto original = picture->copy();
        // Input and output are one image in every case. Members that write apart must still be
        // handed two different images, and the result must end up in the picture all the same.
        EffectCallContext ctx(picture, picture, nullptr, picture->rect(), nullptr, nullptr);
        ASSERT_TRUE(array->processImage(ctx)) << c.name;
        EXPECT_EQ(shared, c.arrayInPlace) << c.name;
        // Each member doubles, so two of them give a factor of 4. A skipped or repeated member
        // would show here.
        const float factor = c.members == 1 ? 2.0f : 4.0f;
        EXPECT_FLOAT_EQ(picture->at(3, 2).r, original->at(3, 2).r * factor) << c.name;
        EXPECT_FLOAT_EQ(picture->at(1, 1).g, original->at(1, 1).g * factor) << c.name;
    }
    // The raw develop composite is such an array.
    auto develop = EffectFactory::instance().makeEffectWithID(effect_id::VUSKRawDevelopCommonEffectID, nullptr);
    ASSERT_TRUE(develop);
    EXPECT_TRUE(develop->writesInPlace());
}

TEST(DevelopComposites, ProcessOnlyOffTheirDefaultsUnlessRaw) {
    struct Case {
        const char* id;
        bool needsProcessing;
        std::size_t parameterCount;
    };
    // The two raw composites ask for processing even at their defaults; the other two wait for a
    // parameter to move.
    const Case cases[] = {
        {effect_id::VUSKDevelopCommonEffectID, false, 7},
        {effect_id::VUSKHDRBasicCommonEffectID, false, 10},
        {effect_id::VUSKRawDevelopCommonEffectID, true, 12},
        {effect_id::VUSKHDRBasicCommonEffectRawID, true, 15},
    };
    for (const Case& c : cases) {
        auto effect = EffectFactory::instance().makeEffectWithID(c.id, nullptr);
        ASSERT_TRUE(effect) << c.id;
        EXPECT_EQ(effect->id(), c.id);
        EXPECT_EQ(effect->isNeedProcessing(), c.needsProcessing) << c.id;
        EXPECT_EQ(effect->getCurrentParameters().size(), c.parameterCount) << c.id;
    }
}

TEST(DevelopComposites, DevelopParametersAreInMemberOrder) {
    auto develop = EffectFactory::instance().makeEffectWithID(effect_id::VUSKDevelopCommonEffectID, nullptr);
    auto hdr = EffectFactory::instance().makeEffectWithID(effect_id::VUSKHDRBasicCommonEffectID, nullptr);
    auto names = [](const Effect& e) {
        std::vector<std::string> n;
        for (const Parameter& p : e.getCurrentParameters()) n.push_back(p.name());
        return n;
    };
    // Member order is processing order as well as parameter order. The two composites differ in
    // it: Temperature and Tint open this one and close the HDR one.
    EXPECT_EQ(names(*develop), (std::vector<std::string>{"Temperature", "Tint", "Exposure", "Highlights", "Shadows",
                                                         "Smart Tone", "Contrast"}));
    EXPECT_EQ(names(*hdr),
              (std::vector<std::string>{"Exposure", "Contrast", "Smart Tone", "Highlights", "Highlights Color",
                                        "Shadows", "Whites", "Blacks", "Temperature", "Tint"}));
}

TEST(DevelopComposites, TheRawHdrCompositeInPlaceGivesTheBitsOfARunApart) {
    // In place, the developed picture is the buffer the steps write; the
    // whites must still bend where the developed picture's median says, not
    // where the smart tone's result's does.
    struct Case {
        float smartTone, whites, blacks;
    };
    // The cases combine smart tone with whites, then leave blacks alone and smart tone alone, so a
    // difference between the two runs can be traced to a step.
    const Case cases[] = {{-100.0f, 100.0f, 0.0f}, {60.0f, -50.0f, 30.0f}, {0.0f, 0.0f, -60.0f}, {-40.0f, 0.0f, 0.0f}};
    auto input = std::make_shared<Image>(_Size<int>{48, 32}, TOLVA_RGB);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 48; ++x)
            input->at(x, y) = {0.02f * static_cast<float>(x % 40), 0.03f * static_cast<float>(y), 0.3f + 0.01f * x};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.smartTone << " " << c.whites << " " << c.blacks);
        // Every run makes its own effect, picture and context, so the in-place run cannot disturb
        // the one it is compared with.
        auto run = [&](bool inPlace) {
            auto effect = EffectFactory::instance().makeEffectWithID(effect_id::VUSKHDRBasicCommonEffectRawID, nullptr);
            EXPECT_TRUE(effect->writesInPlace());
            set(*effect, "Smart Tone", c.smartTone);
            set(*effect, "Whites", c.whites);
            set(*effect, "Blacks", c.blacks);
            auto picture = input->copy();
            auto context = std::make_shared<EffectContext>();
            // The developed picture and the run's input are the same image. In place it is also
            // the output, so whatever a step needs from the developed picture has to be taken
            // before the first write.
            context->inImageDeveloped = picture;
            effect->setContext(context);
            auto output = inPlace ? picture : std::make_shared<Image>(input->size(), TOLVA_RGB);
            EffectCallContext ctx(picture, output, nullptr, picture->rect(), nullptr, nullptr);
            EXPECT_TRUE(effect->processImage(ctx));
            return output;
        };
        const auto apart = run(false), inPlace = run(true);
        // Compares raw bytes, which is stricter than comparing values: 0 and -0 would count as
        // different.
        EXPECT_EQ(std::memcmp(apart->data(), inPlace->data(), input->area() * sizeof(PixelRGB<float>)), 0);
    }
}

}  // namespace
}  // namespace vusk
