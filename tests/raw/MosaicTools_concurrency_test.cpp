// The mosaic tools run their tiles side by side, each thread in its own
// working block: the result must not depend on how tiles meet threads.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <tbb/task_arena.h>

#include "raw/DemosaicAdaptive.h"
#include "raw/LateralChromaticAberration.h"

namespace vusk {
namespace {

constexpr int kW = 530, kH = 410;

std::vector<float> texture() {
    std::vector<float> plane(static_cast<std::size_t>(kW) * kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            // The factor follows the Bayer layout with red at (0, 0): sites with odd x + y get 1,
            // the rest 1.3 on even rows and 0.7 on odd ones. So (0, 0) is scaled by 1.3 and (1, 1)
            // by 0.7, matching colours 0 and 2 of the filter function in the lateral correction
            // test.
            const float scale = ((x + y) & 1) ? 1.0f : ((y & 1) ? 0.7f : 1.3f);
            plane[static_cast<std::size_t>(y) * kW + x] =
                scale * (25000.0f + 12000.0f * std::sin(0.05f * x * (1.0f + 0.002f * y)) * std::cos(0.07f * y) +
                         3000.0f * std::sin(1.3f * x + 0.7f * y));
        }
    return plane;
}

template <typename F>
void onThreads(int threads, F fn) {
    // The arena caps how many threads may join parallel loops started inside fn; one slot leaves
    // the calling thread alone, which gives the serial reference. execute returns only after fn
    // has finished, so lambdas may capture locals by reference.
    tbb::task_arena arena(threads);
    arena.execute(fn);
}

TEST(MosaicToolsConcurrencyTest, AdaptiveDemosaicIsTheSameOnOneThreadAndOnMany) {
    const std::vector<float> raw = texture();
    const std::size_t n = raw.size();
    std::vector<float> r1(n), g1(n), b1(n), r2(n), g2(n), b2(n);
    onThreads(1, [&] { demosaicBayerTiledAdaptive(raw.data(), r1.data(), g1.data(), b1.data(), 0, 0, kW, kH, 0, 0); });
    onThreads(8, [&] { demosaicBayerTiledAdaptive(raw.data(), r2.data(), g2.data(), b2.data(), 0, 0, kW, kH, 0, 0); });
    // Vector equality compares floats exactly, so even a rounding difference between the runs
    // fails.
    EXPECT_EQ(r1, r2);
    EXPECT_EQ(g1, g2);
    EXPECT_EQ(b1, b2);
}

TEST(MosaicToolsConcurrencyTest, LateralCorrectionIsTheSameOnOneThreadAndOnMany) {
    const FilterColourFn colour = [](int r, int c) { return ((r + c) & 1) ? 1 : ((r & 1) ? 2 : 0); };
    for (bool automatic : {true, false}) {
        // The correction works in place, so each run needs its own plane; texture() is
        // deterministic, so both start out equal.
        std::vector<float> one = texture(), many = texture();
        onThreads(1, [&] { correctLateralCA(automatic, 1.5, -1.0, 4.0, one.data(), kW, kH, colour); });
        onThreads(8, [&] { correctLateralCA(automatic, 1.5, -1.0, 4.0, many.data(), kW, kH, colour); });
        EXPECT_EQ(one, many) << automatic;
    }
}

}  // namespace
}  // namespace vusk
