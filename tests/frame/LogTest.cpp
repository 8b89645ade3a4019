/*
 * Checks the file log on real temporary folders: messages go in through the say helper, and the
 * tests read back log_vusk.txt, the copies in vusk_bkup or the captured console text. Apart from
 * the test of a log that was never started, Initialize comes first, then the output streams, then
 * the messages. Lines are looked for in the file only after Flush, Shutdown or a critical error
 * has put them on disk. The last test drives the log through Profiler, with its level taken from
 * the process-wide settings store.
 */
#include <gtest/gtest.h>

#include <utime.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "common/TestUtil.h"
#include "frame/Log.h"
#include "frame/Profiler.h"
#include "frame/Settings.h"

namespace fs = std::filesystem;
using namespace vusk;

namespace {

std::string readFile(const fs::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A zero mtime keeps the time the file system gives a fresh file. The unnamed stream closes at the
// end of its statement, so the text is written before utime sets the date; a later write would
// move the date to now again.
void writeFile(const fs::path& p, const std::string& text, long mtime = 0) {
    std::ofstream(p) << text;
    if (mtime) {
        struct utimbuf t {
            mtime, mtime
        };
        utime(p.c_str(), &t);
    }
}

// Packs the variable arguments into a va_list, which the level methods of ILog take, and picks the
// method by type. A va_list is used up by one call, and the switch makes no more than one.
void say(Log& log, LogMessageType type, const char* format, ...) {
    va_list args;
    va_start(args, format);
    ILog& i = log;
    switch (type) {
        case LogMessageType::Comment: i.Comment(format, args); break;
        case LogMessageType::Performance: i.Performance(format, args); break;
        case LogMessageType::Warning: i.Warning(format, args); break;
        case LogMessageType::Error: i.Error(format, args); break;
        case LogMessageType::CriticalError: i.CriticalError(format, args); break;
    }
    va_end(args);
}

std::string folderOf(const test::TempDir& tmp) { return tmp.path().string() + "/"; }

}  // namespace

TEST(LogTest, RotationKeepsNineOldCopiesPlusTheNewOne) {
    test::TempDir tmp;
    const fs::path bkup = tmp / "vusk_bkup";
    fs::create_directory(bkup);
    // Twelve old copies, one minute apart: log_vusk_old0 is the oldest and log_vusk_old11 is 660
    // seconds younger. The explicit dates give rotation a clear order, which files created in one
    // burst may not have.
    for (int i = 0; i < 12; ++i) {
        std::string name = std::to_string(i);
        name.insert(0, "log_vusk_old");
        writeFile(bkup / name, "old", 1'500'000'000L + i * 60);
    }
    writeFile(tmp / "log_vusk.txt", "previous run\n");

    Log log;
    log.Initialize();
    EXPECT_EQ(log.CreateFileOutputStream(folderOf(tmp)), folderOf(tmp) + "log_vusk.txt");
    EXPECT_EQ(readFile(tmp / "log_vusk.txt"), "");
    log.Shutdown();

    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(bkup)) files.push_back(e.path());
    // Twelve old copies and the new one make 13; the three oldest go, which leaves 10.
    ASSERT_EQ(files.size(), 10u);
    const fs::path newest = *std::max_element(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
        return fs::last_write_time(a) < fs::last_write_time(b);
    });
    // The pattern tells the fresh copy from the planted ones, whose names have no digit groups and
    // no extension.
    EXPECT_TRUE(std::regex_match(newest.filename().string(), std::regex(R"(log_vusk_\d{8}_\d\d_\d\d_\d\d\.txt)")))
        << newest;
    EXPECT_EQ(readFile(newest), "previous run\n");
    // Indexes 0, 1 and 2 had the earliest dates, so this shows that copies are dropped by age.
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(fs::exists(bkup / ("log_vusk_old" + std::to_string(i)))) << i;
}

// With no log_vusk.txt to save, the backup folder is not even created.
TEST(LogTest, NoPreviousLogMakesNoBackup) {
    test::TempDir tmp;
    Log log;
    log.Initialize();
    EXPECT_EQ(log.CreateFileOutputStream(folderOf(tmp)), folderOf(tmp) + "log_vusk.txt");
    log.Shutdown();
    EXPECT_FALSE(fs::exists(tmp / "vusk_bkup"));
}

// Two logs on one folder, as two runs sharing a settings folder: the second
// one's rotation copies what the first wrote, and the first's later lines land
// whole in the new file beside the second's. Rotations in one second keep a
// copy each.
TEST(LogTest, LogsSharingAFolderKeepEveryLineAndEveryCopy) {
    test::TempDir tmp;
    writeFile(tmp / "log_vusk.txt", "the run before\n");
    Log first, second;
    first.Initialize();
    ASSERT_FALSE(first.CreateFileOutputStream(folderOf(tmp)).empty());
    // A critical error is written through at once, so this line is in the file before the second
    // log rotates it.
    say(first, LogMessageType::CriticalError, "first, before");
    second.Initialize();
    // Rotates the file while the first log still holds it open; the first log's next line must go
    // to the end of the emptied file.
    ASSERT_FALSE(second.CreateFileOutputStream(folderOf(tmp)).empty());
    say(first, LogMessageType::CriticalError, "first, after");
    say(second, LogMessageType::CriticalError, "second");
    first.Shutdown();
    second.Shutdown();

    const std::string current = readFile(tmp / "log_vusk.txt");
    // Writing on at the old offset after truncation would fill the gap with zero bytes, which this
    // search detects.
    EXPECT_EQ(current.find('\0'), std::string::npos) << "a hole where the truncated file was written at its old end";
    EXPECT_NE(current.find("] first, after\n"), std::string::npos) << current;
    EXPECT_NE(current.find("] second\n"), std::string::npos) << current;
    EXPECT_EQ(current.find("first, before"), std::string::npos) << current;
    std::vector<std::string> copies;
    for (const auto& e : fs::directory_iterator(tmp / "vusk_bkup")) copies.push_back(readFile(e.path()));
    // Directory order is unspecified. After sorting, the copy that starts with a time stamp comes
    // first, since '<' sorts before the 't' of the older text.
    std::sort(copies.begin(), copies.end());
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_NE(copies[0].find("] first, before\n"), std::string::npos) << copies[0];
    EXPECT_EQ(copies[1], "the run before\n");
}

TEST(LogTest, FailedRotationStillOpensTheLog) {
    test::TempDir tmp;
    writeFile(tmp / "log_vusk.txt", "previous run\n");
    // A plain file holds the folder's name, so the backup folder cannot be created and rotation
    // has to fail.
    writeFile(tmp / "vusk_bkup", "a file where the backup folder should be");
    Log log;
    log.Initialize();
    std::string path;
    const std::string err = test::captureStderr([&] { path = log.CreateFileOutputStream(folderOf(tmp)); });
    EXPECT_NE(err.find("rotating the previous log into"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
    ASSERT_EQ(path, folderOf(tmp) + "log_vusk.txt");
    say(log, LogMessageType::CriticalError, "still logging");
    EXPECT_NE(readFile(tmp / "log_vusk.txt").find("still logging"), std::string::npos);
    log.Shutdown();
}

TEST(LogTest, VerbosityFiltersAndErrorsReachDiskAtOnce) {
    test::TempDir tmp;
    Log log;
    log.Initialize();
    log.CreateFileOutputStream(folderOf(tmp));
    log.SetVerbosity(2);
    say(log, LogMessageType::Comment, "comment %d", 1);
    say(log, LogMessageType::Performance, "perf %d", 2);
    say(log, LogMessageType::Warning, "warning %d", 3);
    // A warning may still sit in a buffer, so it is flushed before the file is read.
    log.Flush();
    std::string text = readFile(tmp / "log_vusk.txt");
    EXPECT_EQ(text.find("comment"), std::string::npos);
    EXPECT_EQ(text.find("perf"), std::string::npos);
    EXPECT_TRUE(std::regex_search(text, std::regex(R"(^<\d\d:\d\d:\d\d> \[Warning\] warning 3\n$)"))) << text;

    log.SetVerbosity(4);
    say(log, LogMessageType::Error, "an error");
    say(log, LogMessageType::CriticalError, "critical %s", "now");
    // No flush in between: critical errors write through.
    text = readFile(tmp / "log_vusk.txt");
    // Level 4 filters out even plain errors, while the critical error passes. The leading newline
    // in the next pattern places it behind the earlier warning line.
    EXPECT_EQ(text.find("an error"), std::string::npos);
    EXPECT_TRUE(std::regex_search(text, std::regex(R"(\n<\d\d:\d\d:\d\d> \[CriticalError\] critical now\n$)"))) << text;
    log.Shutdown();
    // After shutdown messages are dropped, not written to released streams.
    say(log, LogMessageType::CriticalError, "after shutdown");
    EXPECT_EQ(readFile(tmp / "log_vusk.txt").find("after shutdown"), std::string::npos);
}

TEST(LogTest, OverlongMessagesAreCut) {
    test::TempDir tmp;
    Log log;
    log.Initialize();
    log.CreateFileOutputStream(folderOf(tmp));
    const std::string longText(2000, 'x');
    say(log, LogMessageType::CriticalError, "%s", longText.c_str());
    const std::string text = readFile(tmp / "log_vusk.txt");
    const std::size_t start = text.find("] ") + 2;
    // Of 2000 characters 1023 are kept and 977 dropped; the newline comes after the cut and does
    // not count towards the limit.
    EXPECT_EQ(text.substr(start), std::string(1023, 'x') + "\n");
    log.Shutdown();
}

TEST(LogTest, ConsoleStreamPrintsEachLine) {
    Log log;
    log.Initialize();
    // A second start-up asks for the console stream again: still one line.
    log.CreateDebugOutputStream();
    log.CreateDebugOutputStream();
    // Capture starts after both requests, and regex_match must cover the whole output, so a second
    // copy of the line would fail the test.
    testing::internal::CaptureStdout();
    say(log, LogMessageType::Comment, "to the console");
    const std::string out = testing::internal::GetCapturedStdout();
    log.Shutdown();
    EXPECT_TRUE(std::regex_match(out, std::regex(R"(<\d\d:\d\d:\d\d> \[Comment\] to the console\n)"))) << out;
}

// The echo switch decides what a console stream shows; the file gets every
// line that passes the verbosity, and terminal lines and notes whatever it is.
TEST(LogTest, ConsoleEchoSwitchKeepsTheFileAndLeavesOnlyErrorsOnTheConsole) {
    struct Case {
        bool echo;
        const char* stdoutLines;  // in order, one per character: c comment, e error, t terminal line
        const char* stderrText;
    };
    // With echo on, stdout shows the comment, the error and the bare line; with echo off only the
    // error is left and stderr stays empty.
    const Case cases[] = {{true, "cet", "bare to stderr\n"}, {false, "e", ""}};
    for (const Case& c : cases) {
        test::TempDir tmp;
        Log log;
        log.Initialize();
        log.CreateFileOutputStream(folderOf(tmp));
        log.CreateDebugOutputStream();
        log.SetVerbosity(0);
        log.SetConsoleEcho(c.echo);
        testing::internal::CaptureStdout();
        const std::string err = test::captureStderr([&] {
            say(log, LogMessageType::Comment, "a comment");
            say(log, LogMessageType::Error, "an error");
            log.SetVerbosity(4);  // terminal lines and notes pass any verbosity
            log.ConsoleLine(LogMessageType::Warning, "bare line");
            log.ConsoleLine(LogMessageType::Comment, "bare to stderr", true);
            log.FileNote(LogMessageType::Warning, "file only");
        });
        const std::string out = testing::internal::GetCapturedStdout();
        log.Shutdown();

        std::string expected;
        // Builds one pattern from the letters: "cet" gives a stamped comment, a stamped error and
        // then the bare line, which has no time stamp or level tag on the terminal.
        for (const char* k = c.stdoutLines; *k; ++k)
            expected += *k == 'c'   ? R"(<\d\d:\d\d:\d\d> \[Comment\] a comment\n)"
                        : *k == 'e' ? R"(<\d\d:\d\d:\d\d> \[Error\] an error\n)"
                                    : "bare line\n";
        EXPECT_TRUE(std::regex_match(out, std::regex(expected))) << c.echo << "\n" << out;
        EXPECT_EQ(err, c.stderrText) << c.echo;
        // Read after Shutdown, so buffered lines have reached the disk. The file must hold the
        // five lines under either echo setting, and here the terminal lines do carry a level tag.
        const std::string text = readFile(tmp / "log_vusk.txt");
        for (const char* line : {"] a comment\n", "] an error\n", "[Warning] bare line\n", "[Comment] bare to stderr\n",
                                 "[Warning] file only\n"})
            EXPECT_NE(text.find(line), std::string::npos) << c.echo << " " << line << "\n" << text;
    }
}

// Without a running log (the library used without start-up) terminal lines
// still reach the terminal, unless the echo is off; notes have nowhere to go.
TEST(LogTest, TerminalLinesWithoutARunningLog) {
    for (const bool echo : {true, false}) {
        Log log;
        log.SetConsoleEcho(echo);
        testing::internal::CaptureStdout();
        // The note is sent in both rounds yet must leave no trace in stdout or stderr.
        const std::string err = test::captureStderr([&] {
            log.ConsoleLine(LogMessageType::Warning, "decoder warning");
            log.ConsoleLine(LogMessageType::Comment, "on stderr", true);
            log.FileNote(LogMessageType::Warning, "note");
        });
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, echo ? "decoder warning\n" : "") << echo;
        EXPECT_EQ(err, echo ? "on stderr\n" : "") << echo;
    }
}

// Each case stores a level, starts the log through Profiler and checks which messages reach the
// file. Level 2 drops comments, 0 keeps the four messages, and 9 is clamped to 4, where only the
// critical error is left.
TEST(ProfilerTest, LogLevelFromSettingsStore) {
    struct Case {
        unsigned level;
        bool comment, warning, error;
    };
    for (const Case& c : {Case{2, false, true, true}, Case{9, false, false, false}, Case{0, true, true, true}}) {
        test::TempDir tmp;
        // The level has to be in the store before Initialize, which takes it from there.
        setSetting<unsigned>("log_level", c.level);
        testing::internal::CaptureStdout();
        Profiler::Initialize(folderOf(tmp));
        EXPECT_EQ(Profiler::logFileName(), folderOf(tmp) + "log_vusk.txt");
        EXPECT_EQ(Profiler::LogInstance()->GetVerbosity(), std::min(c.level, 4u));
        LogComment("a comment");
        LogWarning("a warning");
        LogError("an error");
        LogCriticalError("a critical error");
        UnInitLog();
        // The captured console text is not needed, but the capture must be ended before the next
        // round starts another.
        testing::internal::GetCapturedStdout();
        const std::string text = readFile(tmp / "log_vusk.txt");
        EXPECT_EQ(text.find("a comment") != std::string::npos, c.comment) << c.level;
        EXPECT_EQ(text.find("a warning") != std::string::npos, c.warning) << c.level;
        EXPECT_EQ(text.find("an error") != std::string::npos, c.error) << c.level;
        EXPECT_NE(text.find("a critical error"), std::string::npos) << c.level;
    }
    // The store outlives this test, so the level goes back to 4 for tests that run later in the
    // process.
    setSetting<unsigned>("log_level", 4u);
}
