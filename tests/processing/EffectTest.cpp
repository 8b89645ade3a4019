/*
 * Checks the state an effect keeps around its pixel work: parameters, the recompute flag,
 * contexts, and the settings that steer its logging. The parameter tests change a list and see
 * whether the effect accepts it or returns to its defaults. The wrapper tests run effects through
 * a call context holding the input and output images and read back results, counters and log
 * lines. The settings tests compose one tree from top-level keys, an effect's own subtree and JSON
 * files. Settings given for a run take the place of the process-wide tree until the run ends, and
 * tests that rely on that tree skip themselves when it is configured.
 */
#include <gtest/gtest.h>

// Boost's JSON parser still pulls in the old global bind placeholders.
#define BOOST_BIND_GLOBAL_PLACEHOLDERS
#include <boost/property_tree/json_parser.hpp>

#include <fstream>
#include <regex>
#include <sstream>

#include "common/TestUtil.h"
#include "frame/Profiler.h"
#include "processing/Effect.h"
#include "processing/TestEffects.h"

using namespace vusk;
using vusk::test::AmountEffect;
using vusk::test::LevelsEffect;
using vusk::test::NoParametersEffect;

namespace {

constexpr const char* kInvalidParameters = "Parameters is invalid! Effect will be processed with default parameters";

// Text that does not parse makes read_json throw, which fails the calling test.
PropertyTree json(const std::string& text) {
    std::istringstream in(text);
    PropertyTree t;
    boost::property_tree::read_json(in, t);
    return t;
}

// The temporary stream closes at the end of the statement, so the file is complete before the next
// line reads it.
void writeText(const std::filesystem::path& p, const std::string& text) { std::ofstream(p) << text; }

std::shared_ptr<_ImageData<PixelRGB<float>>> image(int w, int h, float v) {
    return std::make_shared<_ImageData<PixelRGB<float>>>(_Size<int>{w, h}, PixelRGB<float>{v, v, v}, SRGB);
}

TEST(EffectTest, NewEffectHoldsItsDefaults) {
    AmountEffect effect;
    EXPECT_EQ(effect.id(), "VUSKTestAmountEffect");
    ASSERT_EQ(effect.parameters().size(), 2u);
    EXPECT_EQ(effect.parameters()[0].name(), "Amount");
    EXPECT_EQ(effect.parameters().state, 0);
    EXPECT_TRUE(effect.isNeedRecompute());
    // The two flags are independent: a new effect has never been computed, yet with every
    // parameter at its default it has nothing to do.
    EXPECT_FALSE(effect.isNeedProcessing());
    EXPECT_FALSE(effect.getPrarmetersContext());
    EXPECT_FALSE(effect.additionalSettings());

    effect.parameters()[1].setValue(-3);
    EXPECT_TRUE(effect.isNeedProcessing());
    // Without parameters nothing can differ from a default.
    EXPECT_FALSE(NoParametersEffect().isNeedProcessing());
}

TEST(EffectTest, SetParametersTakesTheOwnListWithChangedValues) {
    AmountEffect effect;
    // Cleared first, so that the flag found set at the end was raised by setParameters. Other
    // tests here do the same.
    effect.setNeedRecompute(false);
    // A copy of the list: editing it leaves the effect unchanged until it is handed back.
    std::vector<Parameter> list = effect.getCurrentParameters();
    list[0].setValue(80);
    list[1].setOptionalData(Parameter::OptionalData(std::string("mask.png")));
    const std::string err = vusk::test::captureStderr([&] { effect.setParameters(list); });
    EXPECT_EQ(err, "");
    EXPECT_EQ(effect.parameters()[0].value(), 80);
    EXPECT_TRUE(effect.parameters()[1].optionalData() == Parameter::OptionalData(std::string("mask.png")));
    EXPECT_TRUE(effect.isNeedRecompute());
}

TEST(EffectTest, SetParametersOfAnotherShapeFallsBackToTheDefaults) {
    struct Case {
        const char* what;
        std::function<void(std::vector<Parameter>&)> change;
    };
    const std::vector<Case> cases{
        {"renamed", [](auto& l) { l[1] = Parameter("Radius2", -50, 50, 0); }},
        {"missing", [](auto& l) { l.pop_back(); }},
        {"extra", [](auto& l) { l.push_back(Parameter("Extra", 0, 1, 0)); }},
        {"other range", [](auto& l) { l[0] = Parameter("Amount", 0, 200, 0); }},
        {"other default data",
         [](auto& l) {
             // Same name, range and default value; only the default data differ, so they belong to
             // the shape that is compared.
             l[1] = Parameter("Radius", -50, 50, 0, Parameter::OptionalData(std::string()), Parameter::OptionalData());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AmountEffect effect;
        // The effect holds 60 and the list offers 90, so the 0 expected afterwards can come only
        // from the defaults. A rejected list is neither applied in part nor ignored.
        effect.parameters()[0].setValue(60);
        effect.setNeedRecompute(false);
        std::vector<Parameter> list = effect.getCurrentParameters();
        list[0].setValue(90);
        c.change(list);
        const std::string err = vusk::test::captureStderr([&] { effect.setParameters(list); });
        EXPECT_NE(err.find("setParameters"), std::string::npos) << err;
        EXPECT_NE(err.find(kInvalidParameters), std::string::npos) << err;
        ASSERT_EQ(effect.parameters().size(), 2u);
        EXPECT_EQ(effect.parameters()[0].value(), 0);
        EXPECT_EQ(effect.parameters()[1].name(), "Radius");
        // Falling back changes the values too, so the effect must be computed again.
        EXPECT_TRUE(effect.isNeedRecompute());
    }
}

TEST(EffectTest, EmptyListMeansTheDefaults) {
    AmountEffect effect;
    effect.parameters()[0].setValue(60);
    effect.setNeedRecompute(false);
    // An empty list is a silent reset, while a list of the wrong shape resets with a logged
    // message.
    EXPECT_EQ(vusk::test::captureStderr([&] { effect.setParameters({}); }), "");
    EXPECT_EQ(effect.parameters()[0].value(), 0);
    EXPECT_TRUE(effect.isNeedRecompute());
}

TEST(EffectTest, ParametersContextRebuildsTheListWithoutRecompute) {
    AmountEffect effect;
    effect.parameters()[0].setValue(60);
    effect.setNeedRecompute(false);
    const auto context = std::make_shared<const EffectParametersContext>();
    effect.setParametersContext(context);
    EXPECT_EQ(effect.getPrarmetersContext(), context);
    // The 60 set above is lost: a new context replaces the values together with the defaults.
    // Values that must survive have to be set after the context.
    EXPECT_EQ(effect.parameters()[0].value(), 25);
    EXPECT_EQ(effect.parameters()[0].defaultValue(), 25);
    // Unlike setParameters, this leaves the flag as it was. A caller that needs a new result has
    // to ask for it.
    EXPECT_FALSE(effect.isNeedRecompute());
}

TEST(EffectTest, SetParametersTestGradesOneStrength) {
    AmountEffect effect;
    effect.parameters()[1].setValue(10);
    effect.setParametersTest(0);
    // The position within the range is 0.7 + 0.3 * (1 - e^-x), held within 0 and 1. For 0 the
    // second term vanishes, which gives 70 on a scale of 0 to 100.
    EXPECT_EQ(effect.parameters()[0].value(), 70);
    EXPECT_EQ(effect.parameters()[1].value(), 0);  // the rest is back at its default
    effect.setParametersTest(1);
    // 1 - e^-1 is about 0.632, so the position is about 0.89 and the value about 88.96.
    EXPECT_FLOAT_EQ(effect.parameters()[0].value(), 100 * static_cast<float>((1 - std::exp(-1.0)) * 0.3 + 0.7));
    effect.setParametersTest(100);
    // e^-100 is lost in rounding, so the upper end is reached exactly.
    EXPECT_EQ(effect.parameters()[0].value(), 100);
    effect.setParametersTest(-3);
    // 1 - e^3 is about -19.1, which puts the position near -5; it is held at the minimum.
    EXPECT_EQ(effect.parameters()[0].value(), 0);
    effect.setParametersTest(-1000);  // e^1000 overflows; still the minimum
    EXPECT_EQ(effect.parameters()[0].value(), 0);

    LevelsEffect levels;
    levels.setParametersTest(0);
    // A range of -10 to 10 shows that the minimum is added as well: 70 percent of the way is 4.
    // The second parameter keeps its 1.
    EXPECT_FLOAT_EQ(levels.parameters()[0].value(), -10 + 20 * 0.7f);
    EXPECT_EQ(levels.parameters()[1].value(), 1);

    NoParametersEffect none;
    none.setParametersTest(0);
    EXPECT_TRUE(none.parameters().empty());
}

TEST(EffectTest, RegionsPassThroughInTheBase) {
    const AmountEffect effect;
    // An empty rectangle and one with a negative origin: the base neither clips nor moves them. An
    // effect that reads neighbouring pixels has to widen them itself.
    for (const _Rect<int> r : {_Rect<int>{0, 0, 0, 0}, _Rect<int>{3, -2, 40, 7}}) {
        EXPECT_EQ(effect.getInRectForOutRect(r), r);
        EXPECT_EQ(effect.getOutRectForInRect(r), r);
    }
}

TEST(EffectTest, CopyIsDeepForParametersAndSharesContexts) {
    AmountEffect original;
    const auto context = std::make_shared<EffectContext>();
    original.setContext(context);
    original.setAdditionalSettings(std::make_shared<const EffectAdditionalSettings>(nullptr, true));
    // The state travels with the parameter list, so the copy must show the same 7.
    original.parameters().state = 7;
    AmountEffect copy = original;
    // Changed after copying, so a shared list would show 99 in the copy.
    original.parameters()[0].setValue(99);
    EXPECT_EQ(copy.parameters()[0].value(), 0);
    EXPECT_EQ(copy.parameters().state, 7);
    // Compares pointers: the settings object is shared and not duplicated.
    EXPECT_EQ(copy.additionalSettings(), original.additionalSettings());
    EXPECT_TRUE(copy.additionalSettings()->applyTransform);
}

TEST(EffectContextTest, DefaultsAndStopFlags) {
    const EffectContext ctx;
    EXPECT_FALSE(ctx.previewQuality);
    EXPECT_TRUE(ctx.useCache);
    EXPECT_TRUE(ctx.exportMode);
    EXPECT_FALSE(ctx.lensCorrectionPreview);
    EXPECT_FALSE(ctx.stopProcessing);
    EXPECT_FALSE(ctx.isStopRequested());

    bool stop = false;
    // The context keeps a pointer to the flag, not its value. That is why a request made after
    // construction is seen, and why the flag must outlive the context.
    EffectCallContext call(image(2, 2, 0), image(2, 2, 0), nullptr, {0, 0, 2, 2}, nullptr, &stop);
    EXPECT_FALSE(call.isStopRequested());
    setStopRequest(stop, true);
    EXPECT_TRUE(call.isStopRequested());
    call.stopFlag = nullptr;
    // A null pointer means that nobody can ask for a stop.
    EXPECT_FALSE(call.isStopRequested());
}

TEST(EffectWrapperTest, RunsTheEffectAndReportsItsResult) {
    AmountEffect effect;
    auto in = image(3, 2, 0.5f);
    auto out = image(3, 2, 0.0f);
    // The empty rectangle and the null pointers are deliberate: the wrapper must run without them.
    EffectCallContext ctx(in, out, nullptr, {}, nullptr, nullptr);
    EXPECT_TRUE(effect.processImageWrapper(ctx));
    EXPECT_EQ(out->at(2, 1).g, 0.5f);

    effect.succeed = false;
    EXPECT_FALSE(effect.processImageWrapper(ctx));
    effect.throwOnRun = true;
    // An exception passes through the wrapper to the caller; it is not turned into a false result.
    EXPECT_THROW(effect.processImageWrapper(ctx), std::runtime_error);
    // Failed and throwing runs count as well, so each of the three calls reached the effect.
    EXPECT_EQ(effect.runs, 3);
}

std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p);
    // Reads raw characters, so blanks and line ends survive for the line count. A file that cannot
    // be opened gives an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The wrapper's log lines, with the per-effect settings file of a config
// folder composed for the run as a processing run does.
TEST(EffectWrapperTest, LogsFailuresAndThePerformanceOfEffectsThatAskForIt) {
    // The settings tree could add log lines of its own, and the test counts lines exactly.
    if (!settings().get<std::string>("effects_config_dir", "").empty() ||
        settings().get<bool>("log_effect_performance", false))
        GTEST_SKIP() << "the settings tree configures the effects itself";
    vusk::test::TempDir logDir, configDir;
    // One decimal place and "%w s" are what the pattern further down looks for.
    writeText(configDir / "VUSKTestAmountEffect.json",
              R"({"log_effect_performance": true, "verbose_level": 2,
                  "effect_timer": {"decimal_places": 1, "format": "%w s"}})");
    const PropertyTree tree = json(R"({"effects_config_dir": ")" + configDir.path().string() + R"("})");
    setSetting<unsigned>("log_level", 0u);
    ::testing::internal::CaptureStdout();
    Profiler::Initialize(logDir.path().string() + "/");

    AmountEffect timed;
    LevelsEffect untimed;
    timed.useRunSettings(composeEffectSettings(tree, timed.id(), ""));
    // The folder has no file for this effect, so it runs without asking for timing and must leave
    // no trace in the log.
    untimed.useRunSettings(composeEffectSettings(tree, untimed.id(), ""));
    EffectCallContext ctx(image(3, 2, 0.5f), image(3, 2, 0), nullptr, {}, nullptr, nullptr);
    EXPECT_TRUE(timed.processImageWrapper(ctx));
    EXPECT_EQ(timed.verboseLevel(), 2);
    EXPECT_TRUE(untimed.processImageWrapper(ctx));
    timed.succeed = false;
    EXPECT_FALSE(timed.processImageWrapper(ctx));

    // The log is shut down before its file is read, and the log level is set again for the tests
    // that follow.
    UnInitLog();
    ::testing::internal::GetCapturedStdout();
    setSetting<unsigned>("log_level", 4u);

    const std::string text = readFile(logDir / "log_vusk.txt");
    EXPECT_TRUE(std::regex_search(
        text, std::regex(R"(\[Performance\] VUSKTestAmountEffect on 3 x 2 elapsed time: \d+\.\d s\n)")))
        << text;
    EXPECT_EQ(text.find("VUSKTestLevelsEffect"), std::string::npos) << text;
    EXPECT_NE(text.find("[Warning] VUSKTestAmountEffect processing 3 x 2 image failed!"), std::string::npos) << text;
    // One performance line for the good run and one warning for the failed run: a failure is not
    // timed in the log.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
}

// The effect's settings are composed from a settings tree given here, so the
// process-wide tree (fixed at start-up) is not needed.
class EffectSettingsTest : public ::testing::Test {
protected:
    // Googletest builds a new fixture for each test, so files written by one do not show up in
    // another.
    vusk::test::TempDir dir;
};

TEST_F(EffectSettingsTest, OwnSubtreeIsLaidOverTheTopLevel) {
    // The top-level level is the string "0" and the nested one a number. The property tree stores
    // both as text, and get converts on reading.
    const PropertyTree tree = json(R"({"verbose_level": "0", "log_effect_performance": false,
        "VUSKClarityEffect": {"log_effect_performance": true, "verbose_level": 2,
                              "effect_timer": {"decimal_places": 1}}})");
    const PropertyTree clarity = composeEffectSettings(tree, "VUSKClarityEffect", "");
    EXPECT_TRUE(clarity.get<bool>("log_effect_performance"));
    EXPECT_EQ(clarity.get<int>("verbose_level"), 2);
    EXPECT_EQ(clarity.get<int>("effect_timer.decimal_places"), 1);
    // Has no subtree here, so the top-level values come through unchanged.
    const PropertyTree exposure = composeEffectSettings(tree, "VUSKExposureEffect", "");
    EXPECT_FALSE(exposure.get<bool>("log_effect_performance"));
    EXPECT_EQ(exposure.get<int>("verbose_level"), 0);

    // A key picks another subtree.
    EXPECT_TRUE(
        composeEffectSettings(tree, "VUSKExposureEffect", "VUSKClarityEffect").get<bool>("log_effect_performance"));
    // Top-level keys reach every effect.
    EXPECT_TRUE(composeEffectSettings(json(R"({"log_effect_performance": true})"), "VUSKExposureEffect", "")
                    .get<bool>("log_effect_performance"));
}

TEST_F(EffectSettingsTest, PerEffectFileInTheConfigFolder) {
    writeText(dir / "VUSKExposureEffect.json", R"({"disable_parallel_processing": true, "verbose_level": 3})");
    const PropertyTree tree = json(R"({"effects_config_dir": ")" + dir.path().string() + R"("})");
    const PropertyTree exposure = composeEffectSettings(tree, "VUSKExposureEffect", "");
    EXPECT_TRUE(exposure.get<bool>("disable_parallel_processing", false));
    EXPECT_EQ(exposure.get<int>("verbose_level"), 3);
    // The file is found by identifier, so the other effect keeps the fallback given to get.
    EXPECT_FALSE(composeEffectSettings(tree, "VUSKClarityEffect", "").get<bool>("disable_parallel_processing", false));
    // The file is named after the identifier also when another key is given.
    EXPECT_TRUE(
        composeEffectSettings(tree, "VUSKExposureEffect", "Other").get<bool>("disable_parallel_processing", false));
}

TEST_F(EffectSettingsTest, SettingsFileWinsOverTheConfigFolder) {
    // The levels 3 and 5 tell which of the two files supplied the value.
    writeText(dir / "VUSKExposureEffect.json", R"({"verbose_level": 3})");
    writeText(dir / "chosen.json", R"({"verbose_level": 5})");
    const std::string folder = dir.path().string();
    const PropertyTree chosen =
        json(R"({"effects_config_dir": ")" + folder + R"(", "settings_file": ")" + folder + R"(/chosen.json"})");
    EXPECT_EQ(composeEffectSettings(chosen, "VUSKExposureEffect", "").get<int>("verbose_level"), 5);

    // Only the effect's own subtree names a settings file: other effects use their folder file.
    const PropertyTree own = json(R"({"effects_config_dir": ")" + folder +
                                  R"(", "VUSKClarityEffect": {"settings_file": ")" + folder + R"(/chosen.json"}})");
    EXPECT_EQ(composeEffectSettings(own, "VUSKClarityEffect", "").get<int>("verbose_level"), 5);
    EXPECT_EQ(composeEffectSettings(own, "VUSKExposureEffect", "").get<int>("verbose_level"), 3);

    // A missing settings file leaves the folder file in charge.
    const PropertyTree missing =
        json(R"({"effects_config_dir": ")" + folder + R"(", "settings_file": ")" + folder + R"(/gone.json"})");
    EXPECT_EQ(composeEffectSettings(missing, "VUSKExposureEffect", "").get<int>("verbose_level"), 3);
}

TEST_F(EffectSettingsTest, WithoutAConfigFolderNoFileOfTheCurrentFolderIsRead) {
    writeText(dir / "VUSKExposureEffect.json", R"({"verbose_level": 3})");
    const auto previous = std::filesystem::current_path();
    // The file now lies in the current folder, so reading it by mistake would give 3 where 1 is
    // expected.
    std::filesystem::current_path(dir.path());
    struct Case {
        std::string tree;
        int verbose;
    };
    const Case cases[] = {
        {R"({"verbose_level": 1})", 1},
        {R"({"effects_config_dir": "", "verbose_level": 1})", 1},
        // A folder given relative to the current one is still the user's choice.
        {R"({"effects_config_dir": ".", "verbose_level": 1})", 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(composeEffectSettings(json(c.tree), "VUSKExposureEffect", "").get<int>("verbose_level"), c.verbose)
            << c.tree;
    // Put back for the tests that follow. The loop uses EXPECT because a failing ASSERT would
    // return before this line.
    std::filesystem::current_path(previous);
}

// The settings fixed for a run serve every wrapper call until the run ends;
// then the wrapper reads the settings tree again.
TEST(EffectWrapperTest, RunSettingsServeEveryCallUntilTheRunEnds) {
    if (!settings().empty()) GTEST_SKIP() << "the settings tree configures the effects itself";
    AmountEffect effect;
    EffectCallContext ctx(image(3, 2, 0.5f), image(3, 2, 0), nullptr, {}, nullptr, nullptr);
    // The marker is a key without meaning to the wrapper; finding it in the effect shows that the
    // run's whole tree was handed over.
    effect.useRunSettings(json(R"({"verbose_level": 4, "marker": "run"})"));
    // Two calls, because the first one must not use the settings up.
    for (int call = 0; call < 2; ++call) {
        ASSERT_TRUE(effect.processImageWrapper(ctx));
        EXPECT_EQ(effect.verboseLevel(), 4);
        EXPECT_EQ(effect.lastSettings().get<std::string>("marker", ""), "run");
    }
    effect.endRunSettings();
    ASSERT_TRUE(effect.processImageWrapper(ctx));
    // The process-wide tree is empty here, so the level drops to 0 and the marker is gone.
    EXPECT_EQ(effect.verboseLevel(), 0);
    EXPECT_EQ(effect.lastSettings().get<std::string>("marker", ""), "");
}

TEST_F(EffectSettingsTest, MalformedFileContributesNothing) {
    writeText(dir / "VUSKExposureEffect.json", "{ not json");
    const PropertyTree tree = json(R"({"effects_config_dir": ")" + dir.path().string() + R"(", "verbose_level": 1})");
    PropertyTree result;
    const std::string err =
        vusk::test::captureStderr([&] { result = composeEffectSettings(tree, "VUSKExposureEffect", ""); });
    // The message names the file, so a user can find it. The parse error does not escape, and the
    // top-level value still applies.
    EXPECT_NE(err.find("VUSKExposureEffect.json"), std::string::npos) << err;
    EXPECT_EQ(result.get<int>("verbose_level"), 1);
}

}  // namespace
