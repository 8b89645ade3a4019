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

using namespace vusk;

namespace {

PropertyTree json(const std::string& text) {
    std::istringstream in(text);
    PropertyTree t;
    boost::property_tree::read_json(in, t);
    return t;
}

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
    EXPECT_EQ(store.getSetting<std::string>("log_level", "x"), "4");
    // A second read returns the stored value, not the new default.
    EXPECT_EQ(store.getSetting<unsigned>("log_level", 1u), 4u);
    EXPECT_FLOAT_EQ(store.getSetting<float>("LowResScaleFactor.retina", 0.6f), 0.6f);
    EXPECT_TRUE(store.hasSetting("LowResScaleFactor"));
    EXPECT_EQ(store.getSetting<std::uint64_t>("LowResScaleFactor.minimalSideLength", std::uint64_t(-1)),
              std::uint64_t(-1));
    EXPECT_EQ(store.getSetting("name", "abc"), "abc");
}

TEST(SettingsStoreTest, ConversionsAndCreateFlag) {
    SettingsStore store;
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
    store.loadSettings((tmp / "bad.json").string());
    store.loadSettings((tmp / "missing.json").string());
    EXPECT_EQ(store.getSetting<unsigned>("log_level", 4u), 2u);
    EXPECT_TRUE(store.getSetting<bool>("DebugDrawer.enable", false));

    store.saveSettings((tmp / "saved.json").string());
    SettingsStore again;
    again.loadSettings((tmp / "saved.json").string());
    EXPECT_EQ(again.getSetting<unsigned>("log_level", 4u), 2u);
}

TEST(SettingsTreeTest, MergeTable) {
    struct Case { const char* base; const char* overlay; const char* merged; };
    for (const Case& c : {
             Case{R"({"a":1,"b":{"c":2}})", R"({"b":{"c":3,"d":4},"e":5})", R"({"a":"1","b":{"c":"3","d":"4"},"e":"5"})"},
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
    EXPECT_EQ(err.rfind("Error parsing settings file \"" + missing + "\": ", 0), 0u) << err;
    EXPECT_EQ(err.back(), '\n');
}

// settings() is fixed at its first use, so each case runs in a fresh child.
TEST(SettingsTreeDeathTest, TreeFromEnvironment) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    test::TempDir tmp;
    writeText(tmp / "s.json", R"({"verbose_level": 3})");
    const std::string file = (tmp / "s.json").string();
    EXPECT_EXIT(
        {
            setenv("VUSK_SETTINGS_FILE", file.c_str(), 1);
            dup2(2, 1);
            const bool ok = settings().get<int>("verbose_level", 0) == 3 && verboseLevel() == 3;
            std::cout.flush();
            std::exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "Settings read:\n\\{\n +\"verbose_level\": \"3\"");
    EXPECT_EXIT(
        {
            setenv("VUSK_SETTINGS_FILE", "/nonexistent/vusk.json", 1);
            dup2(2, 1);
            const bool ok = settings().empty();
            std::cout.flush();
            std::exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "Error parsing settings file \"/nonexistent/vusk.json\": .*\nSettings read:\n\\{\n\\}");
    EXPECT_EXIT(
        {
            unsetenv("VUSK_SETTINGS_FILE");
            testing::internal::CaptureStdout();
            const bool ok = settings().empty() && verboseLevel() == 0;
            std::exit(ok && testing::internal::GetCapturedStdout().empty() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}
