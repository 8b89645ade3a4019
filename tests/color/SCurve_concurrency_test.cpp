// The process-wide S-curve tables are built by whichever caller comes first;
// the callers racing it must wait and all read the finished tables.
#include <gtest/gtest.h>

#include <tbb/parallel_for.h>

#include <thread>
#include <vector>

#include "color/SCurve.h"

using namespace vusk;

TEST(SCurveConcurrencyTest, FirstUseFromManyThreadsSeesOneCompleteTable) {
    constexpr int kThreads = 8;
    std::vector<float> results(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] { results[t] = applySCurveGain(0.3f, 1.5f, 0.8f, 0.5f) + applySCurve(0.6f); });
    for (auto& th : threads) th.join();
    for (int t = 1; t < kThreads; ++t) EXPECT_EQ(results[t], results[0]);
    EXPECT_EQ(results[0], applySCurveGain(0.3f, 1.5f, 0.8f, 0.5f) + applySCurve(0.6f));
}

// EdgeMask and the tone passes call the gain per pixel inside TBB loops, so
// the first use can come from many pool threads at once.
TEST(SCurveConcurrencyTest, FirstUseInsideAParallelLoopDoesNotDeadlock) {
    std::vector<float> out(4096);
    tbb::parallel_for(0, 4096, [&](int i) { out[i] = applySCurveGain(i / 4096.0f, 1.2f, 0.8f, 0.5f); });
    for (int i = 0; i < 4096; ++i) ASSERT_EQ(out[i], applySCurveGain(i / 4096.0f, 1.2f, 0.8f, 0.5f));
}

// The analysis routines' own pair is built by its first caller too.
TEST(SCurveConcurrencyTest, AnalysisPairIsBuiltOnceUnderConcurrentFirstCallers) {
    constexpr int kThreads = 8;
    std::vector<float> results(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] { results[t] = analysis::applySCurveGain(0.01f * (t + 20), 1.4f, 0.8f, 0.5f); });
    for (auto& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(results[t], applySCurveGain(0.01f * (t + 20), 1.4f, 0.8f, 0.5f)) << t;
}
