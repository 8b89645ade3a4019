#include <gtest/gtest.h>

#include <tbb/task_arena.h>

#include <cstring>
#include <random>
#include <vector>

#include "filters/BilateralGrid.h"

using namespace vusk;

// Column chunks of the splat can share grid slabs; each cell must add its
// samples in one order whatever the pool size, so the result is the same to
// the bit on every run.
TEST(BilateralGridConcurrency, ParallelBuildMatchesSingleThreaded) {
    const int w = 301, h = 97;
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> d(0.0f, 1.0f);
    std::vector<float> src(std::size_t(w) * h);
    for (float& v : src) v = d(rng);
    for (float sigmaS : {0.5f, 1.0f, 2.5f, 3.0f, 16.0f}) {
        std::vector<float> serial(src.size());
        tbb::task_arena(1).execute([&] { bilateralGridFilter(src.data(), serial.data(), w, h, sigmaS, 0.1f); });
        for (const int threads : {1, 3, 7})
            for (int round = 0; round < 2; ++round) {
                std::vector<float> pooled(src.size(), -1.0f);
                tbb::task_arena(threads).execute(
                    [&] { bilateralGridFilter(src.data(), pooled.data(), w, h, sigmaS, 0.1f); });
                EXPECT_EQ(std::memcmp(pooled.data(), serial.data(), src.size() * sizeof(float)), 0)
                    << "sigmaS " << sigmaS << ", " << threads << " threads, run " << round + 1;
            }
    }
}
