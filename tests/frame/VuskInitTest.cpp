/*
 * Starts the whole library on temporary settings and resources folders and checks what start-up
 * leaves behind: the kept context and the paths built from it, the log and its level, the
 * registered filters and the handling of the face model. The context, the settings store and the
 * log belong to the process, so a test inherits what earlier ones left. For that reason tests stop
 * the log with UnInitLog before another start, and one resets the store first. Console output is
 * captured around each start to check it or to keep it out of the test report.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/TestUtil.h"
#include "faces/FaceModels.h"
#include "frame/CrashHandler.h"
#include "frame/Profiler.h"
#include "frame/Settings.h"
#include "frame/Vusk.h"
#include "gpu/HIFilters.h"
#include "io/Image.h"
#include "profiles/CamerasProfiles.h"
#include "reader/ImageReader.h"

namespace fs = std::filesystem;
using namespace vusk;

namespace {

// The log file of a start-up with that settings folder, flushed.
std::string logFileText(const test::TempDir& settingsDir) {
    // Lines may still be buffered, so they are flushed before the file is read.
    Profiler::LogInstance()->Flush();
    std::ifstream logFile(settingsDir / "Logs" / "log_vusk.txt");
    return std::string(std::istreambuf_iterator<char>(logFile), {});
}

}  // namespace

TEST(VuskInitTest, Version) {
    EXPECT_EQ(vuskVersionNumber(), 0.37);
    // The text form has six decimals, as std::to_string gives for a double.
    EXPECT_EQ(vuskVersionString(), "0.370000");
}

TEST(VuskInitDeathTest, NoContextBeforeInitialisation) {
    // A fresh child process is needed, since an earlier test in this one may already have set a
    // context.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child exits with 0 only if there is no context, the path comes back empty and the error
    // was printed.
    EXPECT_EXIT(
        {
            const bool empty = !getVuskContext();
            std::string path;
            const std::string err = test::captureStderr([&] { path = getBundleResourceFilePath("x"); });
            std::exit(empty && path.empty() && err.find("context is not set") != std::string::npos ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(VuskInitTest, StartsWithoutSettingsFileAndFaceModel) {
    test::TempDir settingsDir, resourcesDir;
    // A missing file keeps what the process's store holds: the store starts
    // from the defaults, as in a process that loaded no settings file before.
    const test::TempDir defaults;
    std::ofstream(defaults / "settings.json") << "{}";
    // An empty return means that the load went well; the empty object replaces what earlier tests
    // left in the store.
    ASSERT_EQ(settingsStore().loadSettings((defaults / "settings.json").string()), "");
    CameraProfilesPaths paths{(resourcesDir / "CamerasProfiles.plist").string(), "/ext", "/int"};
    SVuskContext context(settingsDir.path().string(), resourcesDir.path().string(), paths,
                         APPLICATION_CONTEXT_FROM_RESOURCES);
    InitErrorCode code = INIT_OK;
    testing::internal::CaptureStdout();
    const std::string err = test::captureStderr([&] { code = vuskInit(context); });
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, INIT_OK);
    // The missing optional face model is a warning of the log file, not a
    // line of the terminal; the default level 4 keeps it out of the file too.
    EXPECT_EQ(err, "");
    const std::string logText = logFileText(settingsDir);
    EXPECT_EQ(std::count(logText.begin(), logText.end(), '\n'), 0) << logText;

    // The context is a copy of the caller's.
    context.settingsFolder = "/changed";
    const auto kept = getVuskContext();
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->settingsFolder, settingsDir.path().string());
    EXPECT_EQ(kept->cameraProfilesPaths.internalProfilesFolder, "/int");
    EXPECT_EQ(CamerasProfiles::dcpExternalPath, "/ext");
    EXPECT_EQ(getBundleResourceFilePath("data.ylcdb"), resourcesDir.path().string() + "/data.ylcdb");
    EXPECT_EQ(getOSXApplicationSupportFolderPath("x"), settingsDir.path().string() + "/x");

    // The log runs in <settings>/Logs with the default level 4; crash reports go beside it.
    EXPECT_EQ(Profiler::logFileName(), settingsDir.path().string() + "/Logs/log_vusk.txt");
    // The default passed here is 0, so reading 4 proves that the key was already stored.
    EXPECT_EQ(getSetting<unsigned>("log_level", 0u), 4u);
    EXPECT_EQ(Profiler::LogInstance()->GetVerbosity(), 4u);
    EXPECT_EQ(crashDumpFolder(), settingsDir.path().string() + "/CrashDumps/");
    EXPECT_TRUE(hiFiltersRegistered());

    // A second tear-down must do no harm. The log is stopped separately, and a start without
    // arguments then registers the filters again.
    vuskTearDown();
    EXPECT_FALSE(hiFiltersRegistered());
    vuskTearDown();
    EXPECT_FALSE(hiFiltersRegistered());
    UnInitLog();
    EXPECT_EQ(vuskInit(), INIT_OK);
    EXPECT_TRUE(hiFiltersRegistered());
}

TEST(VuskInitTest, SettingsFileIsLoaded) {
    test::TempDir settingsDir, resourcesDir;
    std::ofstream(settingsDir / "settings.json") << R"({"log_level": 1, "RAW": {"fastOpening": false}})";
    testing::internal::CaptureStdout();
    const std::string err = test::captureStderr([&] {
        vuskInit(SVuskContext(settingsDir.path().string(), resourcesDir.path().string(), {}, APPLICATION_CONTEXT_1));
    });
    testing::internal::GetCapturedStdout();
    UnInitLog();
    EXPECT_EQ(err, "");
    // The verbosity taken from the file stays set after the log is stopped.
    EXPECT_EQ(Profiler::LogInstance()->GetVerbosity(), 1u);
    EXPECT_FALSE(getSetting<bool>("RAW.fastOpening", true));
    settingsStore().loadSettings("/dev/null/none");  // malformed: keeps the values
    EXPECT_FALSE(getSetting<bool>("RAW.fastOpening", true));
}

TEST(VuskInitTest, AMissingFaceModelIsOneWarningOfTheLogAndNoFaces) {
    test::TempDir settingsDir, resourcesDir;
    // Level 2 lets warnings into the file; the default of 4 would leave nothing to find.
    std::ofstream(settingsDir / "settings.json") << R"({"log_level": 2})";
    InitErrorCode code = static_cast<InitErrorCode>(-1);
    testing::internal::CaptureStdout();
    const std::string err = test::captureStderr([&] {
        code = vuskInit(
            SVuskContext(settingsDir.path().string(), resourcesDir.path().string(), {}, APPLICATION_CONTEXT_1));
    });
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, INIT_OK);
    EXPECT_EQ(err, "");
    const std::string logText = logFileText(settingsDir);
    const std::string line =
        "No face-landmark model at " + (resourcesDir / "face_model_68.dat").string() + ": faces are not detected";
    const std::size_t first = logText.find(line);
    EXPECT_NE(first, std::string::npos) << logText;
    // Searching on from just behind the start of the first hit shows that the line was written
    // once.
    EXPECT_EQ(logText.find(line, first + 1), std::string::npos) << "once: " << logText;
    EXPECT_NE(logText.find("[Warning]"), std::string::npos) << logText;
    UnInitLog();
    // A model loaded by an earlier test is still there, so the part below, which needs faces to be
    // missing, cannot run. The checks above have already been made.
    if (faceLandmarksModelLoaded()) GTEST_SKIP() << "a model was loaded earlier in this process";
    const ImageResult opened =
        ImageReader::instance().open(VUSK_SOURCE_DIR "/samples/astronaut.jpg", {0, 0}, NO_OPEN_FLAGS, nullptr);
    ASSERT_TRUE(opened.image);
    // The first look for faces says once why none is found.
    std::string told = test::captureStderr([&] { EXPECT_TRUE(opened.image->getFaces().first.empty()); });
    const ImageResult again =
        ImageReader::instance().open(VUSK_SOURCE_DIR "/samples/astronaut.jpg", {0, 0}, NO_OPEN_FLAGS, nullptr);
    ASSERT_TRUE(again.image);
    told += test::captureStderr([&] { EXPECT_TRUE(again.image->getFaces().first.empty()); });
    const std::string warning = "warning: no face can be found: the face-landmark model " +
                                (resourcesDir / "face_model_68.dat").string() + " is absent\n";
    // Both looks for faces added to this text, so an exact match with one warning means that the
    // second image did not repeat it.
    EXPECT_EQ(told, warning);
}

TEST(VuskInitTest, AFaceModelThatDoesNotLoadGivesOneGuardLineWhenFirstNeeded) {
    if (faceLandmarksModelLoaded()) GTEST_SKIP() << "a model was loaded earlier in this process";
    test::TempDir settingsDir, resourcesDir;
    // The file exists, so start-up has no missing model to warn about, but its content is not a
    // model and loading it must fail.
    std::ofstream(resourcesDir / "face_model_68.dat") << "model";
    InitErrorCode code = static_cast<InitErrorCode>(-1);
    testing::internal::CaptureStdout();
    const std::string atInit = test::captureStderr([&] {
        code = vuskInit(
            SVuskContext(settingsDir.path().string(), resourcesDir.path().string(), {}, APPLICATION_CONTEXT_1));
    });
    // The model is read when a detection first waits for it; its failure is reported from there.
    const std::string err = test::captureStderr([&] { waitForFaceLandmarksModel(); });
    testing::internal::GetCapturedStdout();
    UnInitLog();
    EXPECT_EQ(code, INIT_OK);
    EXPECT_EQ(atInit, "");
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_FALSE(faceLandmarksModelLoaded());
}

TEST(VuskInitTest, InitFromApplicationResources) {
    test::TempDir base;
    const std::string b = base.path().string();
    // The path is followed by more text, so the callee must go by the length it is given and not
    // by the terminator.
    const std::string text = b + "TRAILING";
    testing::internal::CaptureStdout();
    test::captureStderr([&] { initFromApplicationResources(text.c_str(), static_cast<int>(b.size())); });
    testing::internal::GetCapturedStdout();
    UnInitLog();
    // The context stays available after the log is stopped.
    const auto c = getVuskContext();
    ASSERT_TRUE(c);
    // The folders derive from the base path alone. The resources folder already ends in a slash
    // and joining adds another, hence the double slashes in the profile paths.
    EXPECT_EQ(c->settingsFolder, b + "/resources/AppSupport");
    EXPECT_EQ(c->resourcesFolder, b + "/resources/");
    EXPECT_EQ(c->cameraProfilesPaths.profilesListPath, b + "/resources//CamerasProfiles.plist");
    EXPECT_EQ(c->cameraProfilesPaths.externalProfilesFolder, b + "/resources//CamerasProfiles.plist");
    EXPECT_EQ(c->cameraProfilesPaths.internalProfilesFolder, b + "/resources//CameraProfiles");
    EXPECT_EQ(c->applicationContext, APPLICATION_CONTEXT_FROM_RESOURCES);
}
