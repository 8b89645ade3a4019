/*
 * Checks the settings code at two levels: the store, which gets and puts typed values by dotted
 * key and keeps them as text, and plain property trees, which are read from JSON files and merged.
 * Input that does not parse must leave earlier values alone, and the tree readers must report it
 * on stderr, where the tests catch it. The process-wide settings() tree is built once, so it is
 * tested in child processes.
 */
#include <gtest/gtest.h>

// Boost's JSON parser still pulls in the old global bind placeholders.
#define BOOST_BIND_GLOBAL_PLACEHOLDERS
#include <boost/property_tree/json_parser.hpp>

#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <sstream>

#include "common/TestUtil.h"
#include "frame/Settings.h"
#include "processing/Effect.h"

using namespace vusk;

namespace {

PropertyTree json(const std::string& text) {
    std::istringstream in(text);
    PropertyTree t;
    boost::property_tree::read_json(in, t);
    return t;
}

// Writes a tree on one line and drops the final newline, so that it compares with a literal.
// Boost's writer quotes each value, which is why the number 1 is expected back as "1".
std::string compact(const PropertyTree& t) {
    std::ostringstream out;
    boost::property_tree::write_json(out, t, false);
    std::string s = out.str();
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
}

void writeText(const std::filesystem::path& p, const std::string& text) { std::ofstream(p) << text; }

}  // namespace

TEST(SettingsStoreTest, GetOrPutStoresTheDefault) {
    SettingsStore store;
    EXPECT_FALSE(store.hasSetting("log_level"));
    EXPECT_EQ(store.getSetting<unsigned>("log_level", 4u), 4u);
    EXPECT_TRUE(store.hasSetting("log_level"));
    // The default was stored as text, so the same key also reads as the string "4".
    EXPECT_EQ(store.getSetting<std::string>("log_level", "x"), "4");
    // A second read returns the stored value, not the new default.
    EXPECT_EQ(store.getSetting<unsigned>("log_level", 1u), 4u);
    // The dot is a path: this creates a node LowResScaleFactor with a child retina, and the parent
    // then counts as a setting too.
    EXPECT_FLOAT_EQ(store.getSetting<float>("LowResScaleFactor.retina", 0.6f), 0.6f);
    EXPECT_TRUE(store.hasSetting("LowResScaleFactor"));
    EXPECT_EQ(store.getSetting<std::uint64_t>("LowResScaleFactor.minimalSideLength", std::uint64_t(-1)),
              std::uint64_t(-1));
    EXPECT_EQ(store.getSetting("name", "abc"), "abc");
}

TEST(SettingsStoreTest, ConversionsAndCreateFlag) {
    SettingsStore store;
    // Without the create flag a missing key is not added. Further down, "flag" can be changed with
    // the create flag off, because it exists by then.
    store.setSetting<std::string>("a.b", "1", false);
    EXPECT_FALSE(store.hasSetting("a"));
    store.setSetting<std::string>("a.b", "1", true);
    EXPECT_TRUE(store.hasSetting("a"));
    EXPECT_TRUE(store.getSetting<bool>("a.b", false));
    store.setSetting("flag", false, true);
    EXPECT_EQ(store.getSetting<std::string>("flag", ""), "false");
    store.setSetting("flag", true, false);
    EXPECT_TRUE(store.getSetting<bool>("flag", false));
    store.setSetting<std::string>("f", "abc", true);
    // Text that does not convert gives the caller's default, and the stored "abc" stays as it was.
    EXPECT_EQ(store.getSetting<float>("f", 2.5f), 2.5f);
    EXPECT_EQ(store.getSetting<std::string>("f", ""), "abc");
    store.setSetting("d", -1.25, true);
    EXPECT_EQ(store.getSetting<double>("d", 0.0), -1.25);
    EXPECT_EQ(store.getSetting<int>("d", 7), 7);  // "-1.25" is no int
    // An object node exists but has no value of its own.
    EXPECT_EQ(store.getSetting<float>("a", 3.0f), 3.0f);
}

TEST(SettingsStoreTest, BadJsonAfterGoodLoadKeepsOldValues) {
    test::TempDir tmp;
    writeText(tmp / "good.json", R"({"log_level": 2, "DebugDrawer": {"enable": true}})");
    writeText(tmp / "bad.json", R"({"log_level": 0, )");
    SettingsStore store;
    store.setSetting("before", 1, true);
    store.loadSettings((tmp / "good.json").string());
    EXPECT_FALSE(store.hasSetting("before"));  // a load replaces the whole store
    // Neither the broken nor the missing file may touch the store: log_level must still be the 2
    // of the good file, not the 0 of the broken one.
    store.loadSettings((tmp / "bad.json").string());
    store.loadSettings((tmp / "missing.json").string());
    EXPECT_EQ(store.getSetting<unsigned>("log_level", 4u), 2u);
    EXPECT_TRUE(store.getSetting<bool>("DebugDrawer.enable", false));

    // Loading into a second, empty store shows that the saved file carries the values by itself.
    store.saveSettings((tmp / "saved.json").string());
    SettingsStore again;
    again.loadSettings((tmp / "saved.json").string());
    EXPECT_EQ(again.getSetting<unsigned>("log_level", 4u), 2u);
}

TEST(SettingsTreeTest, MergeTable) {
    struct Case {
        const char* base;
        const char* overlay;
        const char* merged;
    };
    // Boost reads array elements as children with an empty key, so the overlay's elements both
    // land on the first one: [7,8] over [1,2,3] writes 7, then 8, and gives [8,2,3]. Objects in
    // arrays behave alike, so q and p both merge into the first object.
    for (const Case& c : {
             // Objects merge key by key: c is replaced, d and e are added, a is kept. A dotted
             // overlay key such as x.y is taken as a path into x.
             Case{R"({"a":1,"b":{"c":2}})", R"({"b":{"c":3,"d":4},"e":5})",
                  R"({"a":"1","b":{"c":"3","d":"4"},"e":"5"})"},
             Case{R"({"l":[1,2,3]})", R"({"l":[7,8]})", R"({"l":["8","2","3"]})"},
             Case{R"({})", R"({"l":[7,8]})", R"({"l":["8"]})"},
             Case{R"({"x":{"y":1}})", R"({"x.y":2})", R"({"x":{"y":"2"}})"},
             Case{R"({"keep":"k"})", R"({})", R"({"keep":"k"})"},
             Case{R"({"o":[{"p":1},{"p":2}]})", R"({"o":[{"q":3},{"p":4}]})", R"({"o":[{"p":"4","q":"3"},{"p":"2"}]})"},
         }) {
        SCOPED_TRACE(std::string(c.base) + " + " + c.overlay);
        EXPECT_EQ(compact(mergePropertyTrees(json(c.base), json(c.overlay))), c.merged) << c.base << " + " << c.overlay;
    }
}

TEST(SettingsTreeTest, ReadSettingsFileReportsParseErrors) {
    test::TempDir tmp;
    writeText(tmp / "s.json", R"({"verbose_lut": true})");
    EXPECT_TRUE(readSettingsFile((tmp / "s.json").string()).get<bool>("verbose_lut", false));
    EXPECT_TRUE(readSettingsFile("").empty());
    const std::string missing = (tmp / "none.json").string();
    PropertyTree t;
    const std::string err = test::captureStderr([&] { t = readSettingsFile(missing); });
    EXPECT_TRUE(t.empty());
    // rfind with position 0 matches only at the start, so the message must begin with this text.
    EXPECT_EQ(err.rfind("Error parsing settings file \"" + missing + "\": ", 0), 0u) << err;
    EXPECT_EQ(err.back(), '\n');
}

// Deeply nested files would overflow the parser's stack; they read as
// malformed: the store keeps its values, the readers report and give nothing.
TEST(SettingsTreeTest, NestingBeyondTheLimitIsRefusedAsMalformed) {
    test::TempDir tmp;
    // Wraps a 1 in the given number of levels: nested(2, "[", "]") gives [[1]].
    const auto nested = [](int depth, const std::string& open, const std::string& close) {
        std::string text;
        for (int i = 0; i < depth; ++i) text += open;
        text += "1";
        for (int i = 0; i < depth; ++i) text += close;
        return text;
    };
    struct Case {
        const char* what;
        std::string text;
        bool parses;
    };
    // The limit of 256 levels counts the outer object: 256 arrays inside it make 257 and are
    // refused, while 255 make 256 and parse. Brackets in a string do not count, even behind an
    // escaped quote, which does not end the string.
    const Case cases[] = {
        {"100000 '[' without closing", std::string(100000, '['), false},
        {"100000 '{\"a\":' without closing",
         [] {
             std::string t;
             for (int i = 0; i < 100000; ++i) t += R"({"a":)";
             return t;
         }(),
         false},
        {"257 closed arrays", "{\"x\":" + nested(256, "[", "]") + "}", false},
        {"256 closed arrays", "{\"x\":" + nested(255, "[", "]") + "}", true},
        {"brackets inside a string", R"({"s": ")" + std::string(100000, '[') + R"(\"{"})", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = (tmp / "deep.json").string();
        writeText(file, c.text);

        SettingsStore store;
        store.setSetting("kept", 7, true);
        store.loadSettings(file);
        // A load that succeeds replaces the store, so "kept" survives exactly when the file is
        // refused.
        EXPECT_EQ(store.hasSetting("kept"), !c.parses);

        PropertyTree t;
        const std::string err = test::captureStderr([&] { t = readSettingsFile(file); });
        if (c.parses) {
            EXPECT_FALSE(t.empty());
            EXPECT_EQ(err, "");
        } else {
            EXPECT_TRUE(t.empty());
            EXPECT_EQ(err.rfind("Error parsing settings file \"" + file + "\": nesting deeper than 256 levels", 0), 0u)
                << err;
        }
    }
}

// The per-effect file of composeEffectSettings goes through the same reader.
TEST(SettingsTreeTest, DeeplyNestedEffectFileIsReportedAndIgnored) {
    test::TempDir tmp;
    writeText(tmp / "VUSKCurveEffect.json", std::string(100000, '['));
    // The base tree names the folder that holds the effect's own file. With that file refused, the
    // base amount of 3 must come through unchanged.
    const PropertyTree base = json(R"({"effects_config_dir": ")" + tmp.path().string() + R"(", "amount": 3})");
    PropertyTree merged;
    const std::string err = test::captureStderr([&] { merged = composeEffectSettings(base, "VUSKCurveEffect", ""); });
    EXPECT_EQ(merged.get<int>("amount", 0), 3);
    EXPECT_NE(err.find("Error parsing settings file"), std::string::npos) << err;
    EXPECT_NE(err.find("nesting deeper than 256 levels"), std::string::npos) << err;
}

// An object of many keys merges through the tree's index; the result is the
// same as key by key.
TEST(SettingsTreeTest, MergeOfManyKeysKeepsEveryValue) {
    constexpr int kKeys = 40000;
    PropertyTree base, overlay;
    for (int i = 0; i < kKeys; ++i) {
        base.put("o.k" + std::to_string(i), i);
        // Even keys are overridden with the negated value and odd ones are not, so k2 must end as
        // -2 and k1 as 1.
        if (i % 2 == 0) overlay.put("o.k" + std::to_string(i), -i);
    }
    overlay.put("o.new", "n");
    const PropertyTree merged = mergePropertyTrees(base, overlay);
    const PropertyTree& o = merged.get_child("o");
    EXPECT_EQ(o.size(), std::size_t(kKeys) + 1);
    for (int i : {0, 1, 2, kKeys - 2, kKeys - 1}) EXPECT_EQ(o.get<int>("k" + std::to_string(i)), i % 2 ? i : -i) << i;
    EXPECT_EQ(o.get<std::string>("new"), "n");
    // Document order is kept: the new key comes last.
    EXPECT_EQ(o.back().first, "new");
}

// settings() is fixed at its first use, so each case runs in a fresh child.
TEST(SettingsTreeDeathTest, TreeFromEnvironment) {
    // The threadsafe style starts the test program anew for each child, so settings() has not been
    // built there yet.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    test::TempDir tmp;
    writeText(tmp / "s.json", R"({"verbose_level": 3})");
    const std::string file = (tmp / "s.json").string();
    // Death tests match only stderr, so the child points stdout at it to have the listing checked;
    // the exit code carries the result of the value checks.
    EXPECT_EXIT(
        {
            setenv("VUSK_SETTINGS_FILE", file.c_str(), 1);
            dup2(2, 1);
            const bool ok = settings().get<int>("verbose_level", 0) == 3 && verboseLevel() == 3;
            std::cout.flush();
            std::exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "Settings read:\n\\{\n +\"verbose_level\": \"3\"");
    // A file that cannot be read gives an empty tree: the error line comes first, then an empty
    // listing.
    EXPECT_EXIT(
        {
            setenv("VUSK_SETTINGS_FILE", "/nonexistent/vusk.json", 1);
            dup2(2, 1);
            const bool ok = settings().empty();
            std::cout.flush();
            std::exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0),
        "Error parsing settings file \"/nonexistent/vusk.json\": .*\nSettings read:\n\\{\n\\}");
    // Without the variable nothing may be printed; stdout is captured so that the child can check
    // this itself.
    EXPECT_EXIT(
        {
            unsetenv("VUSK_SETTINGS_FILE");
            testing::internal::CaptureStdout();
            const bool ok = settings().empty() && verboseLevel() == 0;
            std::exit(ok && testing::internal::GetCapturedStdout().empty() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}
