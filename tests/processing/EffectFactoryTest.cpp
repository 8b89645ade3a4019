/*
 * Checks how identifiers become effect objects. The tests ask the shared factory for an effect,
 * with or without a parameters context, and compare the type, identifier and parameters of what
 * returns; refusals are recognised by their text on stderr. Registrations belong to the whole
 * process, so the test effects and those of the library's identifier table must be registered
 * before these tests run. Cloning is covered too, since it also depends on the identifier being
 * registered.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "common/TestUtil.h"
#include "effects/EffectTestImages.h"
#include "effects/ProcessorExport.h"
#include "frame/EffectIds.h"
#include "io/Image.h"
#include "io/ImageSource.h"
#include "processing/EffectFactory.h"
#include "processing/OverlayEffects.h"
#include "processing/TestEffects.h"

using namespace vusk;
using vusk::test::AmountEffect;
using vusk::test::LevelsEffect;

namespace {

// Searched for as part of the log line, which also carries the name of the reporting function.
constexpr const char* kUnsupported = "Can't create effect. Effect isn't supported!";

TEST(EffectFactoryTest, UnknownOrCaseChangedIdentifierGivesNothing) {
    // Near misses of a registered name: one capital inside, a lower-case first letter, a trailing
    // blank. Matching is exact, with no trimming or case folding.
    for (const std::string id :
         {"VUSKTestAmountEffeCt", "vUSKTestAmountEffect", "VUSKTestAmountEffect ", "", "VUSKNotBuiltYetEffect"}) {
        SCOPED_TRACE(id);
        std::shared_ptr<Effect> effect;
        const std::string err =
            vusk::test::captureStderr([&] { effect = EffectFactory::instance().makeEffectWithID(id, nullptr); });
        EXPECT_EQ(effect, nullptr);
        EXPECT_NE(err.find("makeEffectWithID"), std::string::npos) << err;
        EXPECT_NE(err.find(kUnsupported), std::string::npos) << err;
        // A refusal logs exactly one line.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
    }
}

TEST(EffectFactoryTest, SupportedEffectsAreSortedAndListExactlyWhatIsRegistered) {
    const std::vector<std::string> ids = EffectFactory::instance().supportedEffects();
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    // A set drops repeats, so equal sizes mean that no identifier is listed twice.
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size());
    for (const char* id : {"VUSKTestAmountEffect", "VUSKTestAmountEffectTwin", "VUSKTestLevelsEffect"})
        EXPECT_EQ(std::count(ids.begin(), ids.end(), id), 1) << id;

    // Besides the test effects, only identifiers of the library's table, and
    // each of them can be made and reports the identifier it was made for.
    const std::set<std::string> table(effect_id::kRegistered.begin(), effect_id::kRegistered.end());
    for (const std::string& id : ids) {
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test.
        if (id.rfind("VUSKTest", 0) == 0) continue;
        EXPECT_TRUE(table.count(id)) << id << " is registered but not in the table";
        const auto effect = EffectFactory::instance().makeEffectWithID(id, nullptr);
        ASSERT_NE(effect, nullptr) << id;
        EXPECT_EQ(effect->id(), id);
    }
    // And every identifier of the table is registered.
    const std::set<std::string> supported(ids.begin(), ids.end());
    // The loop above shows that the list holds nothing beyond the table and the test effects; this
    // one shows that nothing of the table is absent. A new effect therefore has to be added in
    // both places.
    for (const char* id : effect_id::kRegistered) EXPECT_TRUE(supported.count(id)) << id << " is not registered";
    // Byte order: upper-case letters sort before lower-case ones.
    std::vector<std::string> sample{effect_id::VUSKDynamicContrastEffect, effect_id::VUSKDynBrightnessEffect};
    // The two names part after "VUSKDyn", at 'a' and 'B'. In byte order 'B' is 66 and 'a' is 97,
    // whereas an order blind to case would put them the other way round.
    std::sort(sample.begin(), sample.end());
    EXPECT_EQ(sample.front(), effect_id::VUSKDynBrightnessEffect);
}

TEST(EffectFactoryTest, EveryRegisteredEffectExportsOnlyNumbersWithItsDefaults) {
    // Flat black and flat white bands beside a gradient: where a normalisation
    // divides by a spread of zero, a NaN shows.
    const auto pixels = test::makeImage(48, 32, [](int x, int y) {
        if (y < 8) return PixelRGB<float>(0.0f);
        if (y < 16) return PixelRGB<float>(1.0f);
        // Both ramps reach exactly 1: column 47 gives 47/47 and row 31 gives 15/15.
        return PixelRGB<float>(x / 47.0f, (y - 16) / 15.0f, 0.5f);
    });
    const auto image =
        std::make_shared<Image>(std::make_shared<ImageSource>(pixels, std::make_shared<ImageMetadata>()));
    for (const char* id : effect_id::kRegistered) {
        const auto effect = EffectFactory::instance().makeEffectWithID(id, nullptr);
        ASSERT_NE(effect, nullptr) << id;
        const auto result = test::exportWithEffect(image, effect);
        // Recorded without ending the test, so the remaining effects are still tried. The jump is
        // needed because the result is dereferenced below.
        if (!result) {
            ADD_FAILURE() << id << " does not export";
            continue;
        }
        EXPECT_EQ(result->size(), pixels->size()) << id;
        std::size_t notNumbers = 0;
        for (unsigned long long i = 0; i < result->area(); ++i) {
            const PixelRGB<float>& p = result->data()[i];
            // Counts a pixel once if any channel is NaN or infinite. Counting first gives one
            // failure per effect instead of one per pixel.
            notNumbers += std::isfinite(p.r) && std::isfinite(p.g) && std::isfinite(p.b) ? 0 : 1;
        }
        EXPECT_EQ(notNumbers, 0u) << id << " gives pixels that are not numbers";
    }
}

TEST(EffectFactoryTest, InternalEffectsAreMadeOnlyForTheLibrary) {
    // The overlays post-processing draws: two internal, the fill colour also a
    // user's effect.
    struct Case {
        const char* id;
        // Decides three things below: whether the identifier appears in the list, whether a caller
        // gets the effect, and whether the refusal is logged.
        bool listed;
    } cases[] = {
        {effect_id::VUSKHotAndColdPixelsEffect, false},
        {effect_id::VUSKBlackAndWhiteOverlayPixelsEffect, false},
        {effect_id::VUSKFillColorEffect, true},
    };
    const std::vector<std::string> ids = EffectFactory::instance().supportedEffects();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(std::count(ids.begin(), ids.end(), c.id), c.listed ? 1 : 0);
        std::shared_ptr<Effect> forCaller;
        const std::string err =
            vusk::test::captureStderr([&] { forCaller = EffectFactory::instance().makeEffectWithID(c.id, nullptr); });
        EXPECT_EQ(forCaller != nullptr, c.listed);
        EXPECT_EQ(err.find(kUnsupported) != std::string::npos, !c.listed) << err;
        // The internal route serves all three, the listed fill colour included, so library code
        // need not know which kind it asks for.
        const auto internal = EffectFactory::instance().makeInternalEffect(c.id);
        ASSERT_NE(internal, nullptr);
        EXPECT_EQ(internal->id(), c.id);
        EXPECT_NE(dynamic_cast<OverlayEffect*>(internal.get()), nullptr);
    }
    std::shared_ptr<Effect> none;
    const std::string err =
        vusk::test::captureStderr([&] { none = EffectFactory::instance().makeInternalEffect("VUSKNoSuchEffect"); });
    EXPECT_EQ(none, nullptr);
    // Unlike the route for callers, the internal one reports an unknown identifier only through
    // the null result.
    EXPECT_EQ(err, "");
    // An internal identifier is taken: a listed registration of it loses.
    EXPECT_FALSE(EffectFactory::registerEffect(effect_id::VUSKHotAndColdPixelsEffect, [] { return nullptr; }));
    // The refused maker would have returned null, so a real effect shows that the internal entry
    // was left alone.
    EXPECT_NE(EffectFactory::instance().makeInternalEffect(effect_id::VUSKHotAndColdPixelsEffect), nullptr);
}

TEST(EffectFactoryTest, FirstRegistrationOfAnIdentifierWins) {
    const auto effect = EffectFactory::instance().makeEffectWithID("VUSKTestLevelsEffect", nullptr);
    ASSERT_NE(effect, nullptr);
    EXPECT_NE(dynamic_cast<LevelsEffect*>(effect.get()), nullptr);
    // The second maker returns null on purpose: had it replaced the first, the next line would get
    // nothing.
    EXPECT_FALSE(EffectFactory::registerEffect("VUSKTestLevelsEffect", [] { return nullptr; }));
    EXPECT_NE(EffectFactory::instance().makeEffectWithID("VUSKTestLevelsEffect", nullptr), nullptr);
}

TEST(EffectFactoryTest, OneClassServesTwoIdentifiers) {
    const auto a = EffectFactory::instance().makeEffectWithID("VUSKTestAmountEffect", nullptr);
    const auto b = EffectFactory::instance().makeEffectWithID("VUSKTestAmountEffectTwin", nullptr);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // The twin is the same class, yet each object reports the identifier it was requested under.
    // Code that tells effects apart by class alone would mix them up.
    EXPECT_NE(dynamic_cast<AmountEffect*>(b.get()), nullptr);
    EXPECT_EQ(a->id(), "VUSKTestAmountEffect");
    EXPECT_EQ(b->id(), "VUSKTestAmountEffectTwin");
}

TEST(EffectFactoryTest, ContextRebuildsTheDefaultsAndEveryCallMakesANewEffect) {
    const auto plain = EffectFactory::instance().makeEffectWithID("VUSKTestAmountEffect", nullptr);
    const auto again = EffectFactory::instance().makeEffectWithID("VUSKTestAmountEffect", nullptr);
    // Both pointers are still held, so different addresses mean two separate objects.
    EXPECT_NE(plain, again);
    EXPECT_EQ(plain->parameters()[0].value(), 0);
    EXPECT_FALSE(plain->getPrarmetersContext());

    const auto context = std::make_shared<const EffectParametersContext>();
    const auto withContext = EffectFactory::instance().makeEffectWithID("VUSKTestAmountEffect", context);
    EXPECT_EQ(withContext->getPrarmetersContext(), context);
    // Without a context the first parameter starts at 0, with one at 25: the context takes part in
    // building the defaults and is not merely stored.
    EXPECT_EQ(withContext->parameters()[0].value(), 25);
}

TEST(EffectFactoryTest, CopiesOfTheFactoryMakeTheSameEffects) {
    EffectFactory copy = EffectFactory::instance();
    // A copy carries the registrations along and can make effects by itself.
    EXPECT_EQ(copy.supportedEffects(), EffectFactory::instance().supportedEffects());
    EXPECT_NE(copy.makeEffectWithID("VUSKTestAmountEffect", nullptr), nullptr);
}

TEST(EffectCloneTest, CloneCopiesParametersDeeply) {
    const auto context = std::make_shared<const EffectParametersContext>();
    const auto original = EffectFactory::instance().makeEffectWithID("VUSKTestAmountEffectTwin", context);
    // One parameter gets a new value and the other only new optional data, so the clone has to
    // carry over both kinds of change.
    original->parameters()[0].setValue(60);
    original->parameters()[1].setOptionalData(Parameter::OptionalData(std::vector<float>{0.1f, 0.9f}));
    original->setContext(std::make_shared<EffectContext>());

    const auto clone = original->clone();
    ASSERT_NE(clone, nullptr);
    ASSERT_NE(clone, original);
    EXPECT_EQ(clone->id(), "VUSKTestAmountEffectTwin");
    EXPECT_EQ(clone->getPrarmetersContext(), context);
    // A clone starts out marked for recomputation.
    EXPECT_TRUE(clone->isNeedRecompute());

    // Changing the original after cloning exposes shared storage: the clone would then show 5 and
    // the string.
    original->parameters()[0].setValue(5);
    original->parameters()[1].setOptionalData(Parameter::OptionalData(std::string("changed")));
    EXPECT_EQ(clone->parameters()[0].value(), 60);
    EXPECT_TRUE(clone->parameters()[1].optionalData() == Parameter::OptionalData(std::vector<float>{0.1f, 0.9f}));
    // Only the optional data of this parameter was set, which is enough to count as non-default.
    EXPECT_TRUE(clone->parameters()[1].isNonDefault());
}

TEST(EffectCloneTest, CloneOfAnUnregisteredEffectIsEmpty) {
    // Built directly, past the factory. The object is usable, but its identifier has no maker, so
    // cloning logs the factory's refusal and returns null.
    const AmountEffect unregistered("VUSKTestNeverRegisteredEffect");
    std::shared_ptr<Effect> clone;
    const std::string err = vusk::test::captureStderr([&] { clone = unregistered.clone(); });
    EXPECT_EQ(clone, nullptr);
    EXPECT_NE(err.find(kUnsupported), std::string::npos) << err;
}

}  // namespace
