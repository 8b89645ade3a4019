/*
 * Provokes faults in child processes and checks how each child ends, then writes one report
 * directly in this process. The report folder is derived from the remembered log path, so a test
 * that reads a report sets that path first. Handling is chosen per thread: the thread that called
 * SetupExceptionHandler gets a report and exit code 1, while another thread dies from the signal.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include <unistd.h>

#include "common/TestUtil.h"
#include "core/Sanitizers.h"
#include "frame/CrashHandler.h"

namespace fs = std::filesystem;
using namespace vusk;

namespace {

// A missing folder gives an empty list, so the caller's size check fails instead of the directory
// iterator throwing.
std::vector<fs::path> reportsIn(const fs::path& folder) {
    std::vector<fs::path> out;
    if (fs::is_directory(folder))
        for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path());
    return out;
}

std::string readFile(const fs::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(CrashHandlerDeathTest, FaultOnMarkedThreadWritesReportAndExitsOne) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child is a fresh run of this program: both sides name the folder
    // after the parent's process id.
    struct Folder {
        fs::path path;
        ~Folder() { fs::remove_all(path); }
    } settings{fs::temp_directory_path() / ("vusk-crash-test-" + std::to_string(getpid()))};
    fs::create_directories(settings.path / "Logs");
    EXPECT_EXIT(
        {
            const fs::path mine = fs::temp_directory_path() / ("vusk-crash-test-" + std::to_string(getppid()));
            rememberLogPathForCrashReports((mine / "Logs").string() + "/log_vusk.txt");
            std::thread worker([] {
                // The faulting thread has to make this call itself. If no fault ended the process,
                // the exit code would be 0 and the expectation of 1 would fail.
                SetupExceptionHandler();
                DoWorkNoCatch();
            });
            worker.join();
            std::exit(0);
        },
        testing::ExitedWithCode(1),
        "Crash report was saved to: .*/CrashDumps/VuskCrashDump_[0-9]+_[0-9]+_[0-9]+_[0-9]+\\.dmp");
    // The child has ended by now, so its report is complete. The size is asserted because
    // reports[0] is read next.
    const auto reports = reportsIn(settings.path / "CrashDumps");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(std::regex_match(reports[0].filename().string(), std::regex(R"(VuskCrashDump_\d+_\d+_\d+_\d+\.dmp)")));
    const std::string text = readFile(reports[0]);
    EXPECT_EQ(text.rfind("Vusk crash report\nsignal: 11 (SIGSEGV)\naddress: 0x", 0), 0u) << text;
    EXPECT_NE(text.find("backtrace:\n"), std::string::npos);
    EXPECT_GT(std::count(text.begin(), text.end(), '\n'), 6);
}

#if !defined(VUSK_ADDRESS_SANITIZER) && !defined(VUSK_THREAD_SANITIZER)
// A thread that did not ask for crash reports keeps the default action.
TEST(CrashHandlerDeathTest, UnmarkedThreadKeepsDefaultAction) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            SetupExceptionHandler();
            std::thread worker([] { DoWorkNoCatch(); });
            worker.join();
            std::exit(0);
        },
        testing::KilledBySignal(SIGSEGV), "");
}
#endif

TEST(CrashHandlerTest, CreateCrashDumpWithoutFaultDetails) {
    test::TempDir settings;
    // The last two path parts are replaced: Logs/log_vusk.txt under the settings folder leads to
    // CrashDumps/ beside Logs.
    rememberLogPathForCrashReports((settings / "Logs").string() + "/log_vusk.txt");
    EXPECT_EQ(crashDumpFolder(), settings.path().string() + "/CrashDumps/");
    CVuskException e(11, nullptr);
    CreateCrashDump(&e);
    const auto reports = reportsIn(settings / "CrashDumps");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(readFile(reports[0]).find("address: unknown"), std::string::npos);

    // Before the log starts the reports go under the current folder.
    rememberLogPathForCrashReports("");
    EXPECT_EQ(crashDumpFolder(), "CrashDumps/");
}
