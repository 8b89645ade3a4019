/*
 * Holds eight threads at a shared flag, releases them into the curve getters together, and checks
 * that they got the same table addresses and the same lightness.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "color/BuiltinCurves.h"
#include "color/ColorConversions.h"
#include "color/SCurve.h"

namespace {

// Many threads asking for the curves at once all see one fully built table.
TEST(BuiltinCurvesConcurrency, FirstUseFromManyThreads) {
    constexpr int kThreads = 8;
    // Each thread writes its own slot, so no lock is needed, and the joins come before the slots
    // are read.
    std::vector<const grfx::curve_ext_t*> seen(kThreads);
    std::vector<float> values(kThreads);
    std::vector<const float*> tables(kThreads);
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The index is captured by value because the loop goes on changing t.
        threads.emplace_back([&, t] {
            while (!go.load()) std::this_thread::yield();
            seen[t] = &vusk::labInverseCurve();
            float l, a, b;
            vusk::rgbToLab(&l, &a, &b, 0.5f, 0.5f, 0.5f);
            values[t] = l;
            tables[t] = vusk::sCurveTables();
        });
    }
    go = true;
    for (auto& th : threads) th.join();
    for (int t = 1; t < kThreads; ++t) {
        EXPECT_EQ(seen[t], seen[0]);
        EXPECT_EQ(values[t], values[0]);
        EXPECT_EQ(tables[t], tables[0]);
    }
    EXPECT_NEAR(values[0], 53.39f, 0.05f);
}

}  // namespace
