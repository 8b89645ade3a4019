// The filters fan out into TBB loops and draw scratch from the shared pool;
// several callers at once must each get the result a lone caller gets.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "filters/BoxFilter.h"
#include "filters/FilterTestImage.h"
#include "filters/GaussianApprox.h"
#include "filters/ResizeArea.h"
#include "filters/ResizeBilinear.h"

using namespace vusk;
using vusk::test::FilterImage;

// The reference images are computed on this thread before any other starts, so the workers only
// read them and src. A difference can then come only from calls that overlap.
TEST(FiltersConcurrencyTest, ConcurrentCallersGetTheResultsOfALoneCaller) {
    constexpr int W = 173, H = 61, kThreads = 6;
    FilterImage<PixelRGB<float>> src(W, H);
    src.randomize(17361);

    FilterImage<PixelRGB<float>> box(W, H), blur(W, H), small(40, 15), big(W * 2, H + 3);
    boxFilter(box.data(), src.data(), W, H, 7);
    gaussianApproxBlur(blur.data(), src.data(), W, H, 12);
    resizeArea(src.data(), small.data(), W, H, 40, 15);
    resizeBilinear(src.data(), big.data(), W, H, W * 2, H + 3);

    // Each worker adds to its own element and the elements are read after the joins, so plain ints
    // need no lock.
    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round) {
                // Outputs are local to the round, so no worker writes where another reads.
                FilterImage<PixelRGB<float>> a(W, H), b(W, H), c(40, 15), d(W * 2, H + 3);
                boxFilter(a.data(), src.data(), W, H, 7);
                gaussianApproxBlur(b.data(), src.data(), W, H, 12);
                resizeArea(src.data(), c.data(), W, H, 40, 15);
                resizeBilinear(src.data(), d.data(), W, H, W * 2, H + 3);
                // Comparing bytes allows no rounding difference, so the results may not depend on
                // how a loop was split among threads. A worker can count up to 3 * 4 = 12
                // mismatches.
                mismatches[t] += std::memcmp(a.data(), box.data(), a.bytes()) != 0;
                mismatches[t] += std::memcmp(b.data(), blur.data(), b.bytes()) != 0;
                mismatches[t] += std::memcmp(c.data(), small.data(), c.bytes()) != 0;
                mismatches[t] += std::memcmp(d.data(), big.data(), d.bytes()) != 0;
            }
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}
