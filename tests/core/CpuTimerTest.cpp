#include <gtest/gtest.h>

#include <string>

#include "core/CpuTimer.h"

using namespace vusk;

// The log lines' and the overlay's texts, which settings files write their
// formats for: the directives, the places, the load and what stays as it is.
TEST(CpuTimerTest, FormatsEachDirectiveWithThePlacesAsked) {
    const CpuTimes run{1'500'000'000, 1'000'000'000, 250'000'000};
    struct Case {
        CpuTimes times;
        short places;
        std::string format;
        std::string want;
    };
    const Case cases[] = {
        {run, 3, "%ws wall, %us user + %ss system = %ts CPU (%p%)",
         "1.500s wall, 1.000s user + 0.250s system = 1.250s CPU (83.3%)"},
        {run, kCpuTimerPlaces, kCpuTimerFormat,
         " 1.500000s wall, 1.000000s user + 0.250000s system = 1.250000s CPU (83.3%)\n"},
        {run, 6, "", ""},
        {run, -1, "%w", "1.500000"},                    // negative places: the default
        {run, 12, "%w|%t", "1.500000000|1.250000000"},  // at most nine
        {run, 0, "%w %p", "2 83.3"},                    // the load keeps its one decimal
        {{123'456'789, 0, 0}, 2, "ProcessingTime: %ws\n", "ProcessingTime: 0.12s\n"},
        // The load only when both times pass a millisecond.
        {{500'000, 1'000'000'000, 0}, 2, "%p", "n/a"},
        {{1'500'000'000, 400'000, 500'000}, 2, "%p", "n/a"},
        {{1'500'000'000, 400'000, 700'000}, 2, "%p %t", "0.1 0.00"},
        {{2'000'000, 1'000'000, 1'000'000}, 2, "%p", "100.0"},
        // Unknown directives, a doubled or a trailing % are plain text.
        {{1, 2, 3}, 2, "%x %% 100% %", "%x %% 100% %"},
        // Processor times the system could not give.
        {{-1, -1, -1}, 2, "%w %u %s %t %p", "-0.00 -0.00 -0.00 -0.00 n/a"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatCpuTimes(c.times, c.places, c.format), c.want) << c.format;
}

TEST(CpuTimerTest, StoppedTimerKeepsItsTimesAndStartBeginsAFreshStretch) {
    CpuTimer timer;
    EXPECT_FALSE(timer.stopped());
    // Burn some processor time so that user time can move.
    volatile double sink = 0.0;
    for (int i = 0; i < 20'000'000; ++i) sink = sink + 1e-9 * i;
    const CpuTimes running = timer.elapsed();
    EXPECT_GT(running.wall, 0);
    EXPECT_GE(running.user, 0);
    EXPECT_GE(running.system, 0);

    timer.stop();
    EXPECT_TRUE(timer.stopped());
    const CpuTimes stopped = timer.elapsed();
    EXPECT_GE(stopped.wall, running.wall);
    for (int i = 0; i < 5'000'000; ++i) sink = sink + 1e-9 * i;
    const CpuTimes later = timer.elapsed();
    EXPECT_EQ(later.wall, stopped.wall);
    EXPECT_EQ(later.user, stopped.user);
    EXPECT_EQ(later.system, stopped.system);
    timer.stop();  // a second stop changes nothing
    EXPECT_EQ(timer.elapsed().wall, stopped.wall);

    timer.start();
    EXPECT_FALSE(timer.stopped());
    const CpuTimes fresh = timer.elapsed();
    EXPECT_GE(fresh.wall, 0);
    EXPECT_LT(fresh.wall, stopped.wall);  // not counted from the first start
}
