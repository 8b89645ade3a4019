/*
 * Feeds a frame-rate counter with times from a hand-moved clock and compares the exact text it
 * returns. A frame is timed by start and stop, and text then reports the averaged rate, with a
 * second line of wall, user and system times if asked.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "glrenderer/FpsCounter.h"

using namespace vusk;

namespace {

// A clock the test moves by hand.
struct FakeClock {
    CpuTimes now{0, 0, 0};

    // The returned function keeps a pointer to this clock, so the clock must stay in place and
    // outlive the counter's calls to it.
    CpuTimeSource source() {
        return [this] { return now; };
    }
    void advance(double wallSeconds, double userSeconds = 0.0, double systemSeconds = 0.0) {
        // Times are whole nanoseconds. A period of 1/30 s rounds to 33333333 ns, close enough to
        // print as 30.000000.
        now.wall += std::llround(wallSeconds * 1e9);
        now.user += std::llround(userSeconds * 1e9);
        now.system += std::llround(systemSeconds * 1e9);
    }
};

// One processing run as the processor times it: a period of 1/fps seconds,
// then the sample's text.
std::string frame(FpsCounter& counter, FakeClock& clock, double fps) {
    counter.start();
    clock.advance(1.0 / fps);
    counter.stop();
    return counter.text(false);
}

}  // namespace

TEST(FpsCounterTest, RingRestartsOnlyWhenTheRateJumpsPastHalfOrOneAndAHalfTimesTheAverage) {
    struct Case {
        std::vector<double> rates;
        const char* shown;
        // One more sample of this rate tells a kept ring from a restarted one.
        double next;
        const char* nextShown;
    };
    // The average tested against includes the new sample. (90 + 12) / 4 = 25.5, and 12 is below
    // half of it, 12.75, so only 12 remains; 15 is above 13.125 and stays. One more 15 then gives
    // 120 / 5 = 24, where a restarted ring would show 15.
    const Case cases[] = {
        {{30, 30, 30, 12}, "FPS: 12.000000", 12, "FPS: 12.000000"},  // average 25.5: restart
        {{30, 30, 30, 15}, "FPS: 26.250000", 15, "FPS: 24.000000"},  // average 26.25: kept
        {{30, 30, 30, 60}, "FPS: 60.000000", 60, "FPS: 60.000000"},  // average 37.5: restart
        {{30, 30, 30, 50}, "FPS: 35.000000", 50, "FPS: 38.000000"},  // average 35: kept
        {{48, 16}, "FPS: 32.000000", 32, "FPS: 32.000000"},          // exactly half the average: kept
        {{16, 48}, "FPS: 32.000000", 32, "FPS: 32.000000"},          // exactly 1.5 times: kept
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        FakeClock clock;
        FpsCounter counter(clock.source());
        std::string text;
        for (const double rate : c.rates) text = frame(counter, clock, rate);
        EXPECT_EQ(text, c.shown);
        EXPECT_EQ(frame(counter, clock, c.next), c.nextShown);
    }
}

TEST(FpsCounterTest, TheHundredAndFirstSampleReplacesTheOldest) {
    FakeClock clock;
    FpsCounter counter(clock.source());
    frame(counter, clock, 20);
    std::string text;
    // Together with the 20 these fill the ring at 100 samples; the next 30 pushes the 20 out.
    for (int i = 0; i < 99; ++i) text = frame(counter, clock, 30);
    EXPECT_EQ(text, "FPS: 29.900000");  // (20 + 99 * 30) / 100
    EXPECT_EQ(frame(counter, clock, 30), "FPS: 30.000000");
}

TEST(FpsCounterTest, FirstPeriodRunsFromConstructionUpToNow) {
    FakeClock clock;
    FpsCounter counter(clock.source());
    // Neither start nor stop is called: 0.25 s since construction reads as 4 frames per second.
    clock.advance(0.25);
    EXPECT_EQ(counter.text(false), "FPS: 4.000000");
}

TEST(FpsCounterTest, CpuLineGivesTheStoppedPeriodsTimesAndLoad) {
    struct Case {
        double wall, user, system;
        const char* text;
    };
    // Load is (user + system) / wall in percent, so it can exceed 100: (0.21 + 0.01) / 0.08 gives
    // 275.
    const Case cases[] = {
        {0.5, 0.75, 0.25, "FPS: 2.000000\nw: 0.50 u: 0.75 s: 0.25 (CPU 200.00)"},
        {0.08, 0.21, 0.01, "FPS: 12.500000\nw: 0.08 u: 0.21 s: 0.01 (CPU 275.00)"},
        {12.5, 0.0, 0.0, "FPS: 0.080000\nw: 12.50 u: 0.00 s: 0.00 (CPU 0.00)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        FakeClock clock;
        FpsCounter counter(clock.source());
        counter.start();
        clock.advance(c.wall, c.user, c.system);
        counter.stop();
        clock.advance(3.0, 1.0, 1.0);  // after stop the period stays as it was
        EXPECT_EQ(counter.text(true), c.text);
    }
}

TEST(FpsCounterTest, WithoutCpuTheTextIsOneLine) {
    // No fake clock here, so the rate is unknown and only the form of the text can be checked.
    FpsCounter counter;
    const std::string text = counter.text(false);
    EXPECT_EQ(text.rfind("FPS: ", 0), 0u) << text;
    EXPECT_EQ(text.find('\n'), std::string::npos) << text;
}
