/*
 * Checks three small helpers: folder names gain a slash only where no separator ends them, a timer
 * grows while it runs and holds its value once stopped, and nested timing reports print indented
 * lines.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <thread>

#include "frame/Profiler.h"

using namespace vusk;

TEST(ProfilerTest, WithTrailingSlash) {
    EXPECT_EQ(withTrailingSlash("/a/Logs"), "/a/Logs/");
    EXPECT_EQ(withTrailingSlash("/a/Logs/"), "/a/Logs/");
    // A trailing backslash counts as a separator. An empty name stays empty; a slash would make it
    // the root folder.
    EXPECT_EQ(withTrailingSlash("a\\"), "a\\");
    EXPECT_EQ(withTrailingSlash(""), "");
}

TEST(ProfilerTest, HighResTimerGrowsWhileRunningAndFreezesWhenStopped) {
    HighResTimer timer;
    timer.start();
    const double a = timer.elapsedUs();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const double b = timer.elapsedUs();
    EXPECT_GE(a, 0.0);
    EXPECT_GT(b, a);
    timer.stop();
    const double c = timer.elapsedMs();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(timer.elapsedMs(), c);
    EXPECT_DOUBLE_EQ(timer.elapsedSec(), c * 0.001);
    EXPECT_GE(c, 2.0);
}

// A report prints its title at the start and its time at the end, indented by one space inside
// another report. Only the outer one was given an amount, so only its line ends in a rate.
TEST(ProfilerTest, TimingReportLinesAndNesting) {
    testing::internal::CaptureStdout();
    {
        TimingReport outer("Load", 12'000'000);
        EXPECT_EQ(timingReportDepth(), 1);
        TimingReport* inner = makeTimingReport("Decode");
        EXPECT_EQ(timingReportDepth(), 2);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        finishTimingReport(inner);
        finishTimingReport(nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(timingReportDepth(), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(std::regex_match(
        out, std::regex("Load\n Decode\n Decode: [0-9.e+-]+\nLoad: [0-9.e+-]+\\([0-9.e+-]+ MPPS\\)\n")))
        << out;
}
