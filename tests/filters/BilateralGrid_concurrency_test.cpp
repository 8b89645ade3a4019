#include <gtest/gtest.h>

#include <tbb/global_control.h>

#include <random>
#include <vector>

#include "filters/BilateralGrid.h"

using namespace vusk;

// Many column chunks share grid slabs; the per-slab locks keep their splats
// from racing, so a parallel run matches a single-threaded one (up to the
// order of float additions inside a cell).
TEST(BilateralGridConcurrency, ParallelBuildMatchesSingleThreaded) {
    const int w = 301, h = 97;
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> d(0.0f, 1.0f);
    std::vector<float> src(std::size_t(w) * h);
    for (float& v : src) v = d(rng);
    for (float sigmaS : {1.0f, 3.0f, 16.0f}) {
        std::vector<float> serial(src.size()), parallel(src.size());
        {
            tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
            bilateralGridFilter(src.data(), serial.data(), w, h, sigmaS, 0.1f);
        }
        bilateralGridFilter(src.data(), parallel.data(), w, h, sigmaS, 0.1f);
        for (std::size_t i = 0; i < src.size(); ++i) ASSERT_NEAR(parallel[i], serial[i], 1e-5f) << sigmaS;
    }
}
