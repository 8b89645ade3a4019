// Every reader of a whole file bounds what it reads, not what the file
// claims: a link to an endless device reports no size, and is refused at
// once like any unusable file, never read until memory runs out.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "common/TestUtil.h"
#include "faces/FaceModels.h"
#include "formats/LUTReaders.h"
#include "frame/Settings.h"
#include "processing/Presets.h"
#include "profiles/CameraProfileList.h"
#include "profiles/DCPData.h"

namespace fs = std::filesystem;
using namespace vusk;

namespace {

// Whether read() refused by throwing.
template <typename Read>
bool throws(Read read) {
    try {
        read();
    } catch (const std::exception&) {
        return true;
    }
    return false;
}

TEST(EndlessFileTest, EveryWholeFileReaderRefusesALinkToAnEndlessDevice) {
    const test::TempDir dir;
    struct Case {
        const char* name;
        const char* file;
        // Reads the file; true when it was refused.
        std::function<bool(const std::string&)> refused;
    };
    const Case cases[] = {
        {"settings", "settings.json",
         [](const std::string& path) { return !SettingsStore().loadSettings(path).empty(); }},
        {"LUT", "look.cube", [](const std::string& path) { return loadLUT(path, nullptr) == nullptr; }},
        {"preset", "look.qovra", [](const std::string& path) { return throws([&] { (void)readPreset(path); }); }},
        {"camera list", "cameras.plist",
         [](const std::string& path) {
             Plist::Dictionary tree;
             return throws([&] { readPlistFile(path, tree); });
         }},
        {"packed profile", "camera.fpycp",
         [](const std::string& path) {
             DCPData::profile_t profile;
             return !DCPData::loadProfile(profile, path);
         }},
        {"chunk profile", "camera.ycp",
         [](const std::string& path) {
             DCPData::profile_t profile;
             return !DCPData::loadProfile(profile, path);
         }},
        {"face model", "face.dat",
         [](const std::string& path) { return throws([&] { loadFaceLandmarksModel(path); }); }},
    };
    for (const Case& c : cases) {
        const std::string path = (dir / c.file).string();
        fs::create_symlink("/dev/zero", path);
        // On a thread of its own, so a reader that never ends fails the test
        // after the bound instead of hanging the program.
        auto outcome = std::make_shared<std::promise<bool>>();
        std::future<bool> refused = outcome->get_future();
        std::thread([outcome, read = c.refused, path] { outcome->set_value(read(path)); }).detach();
        ASSERT_EQ(refused.wait_for(std::chrono::seconds(20)), std::future_status::ready) << c.name << " reads on";
        EXPECT_TRUE(refused.get()) << c.name;
    }
}

}  // namespace
