// The guided filters and the passes built on them draw all their scratch from
// the shared pool and run nested TBB loops; concurrent callers must each get
// what a lone caller gets.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "filters/EdgeMask.h"
#include "filters/FilterTestImage.h"
#include "filters/GuidedFilter.h"

using namespace vusk;
using vusk::test::FilterImage;

TEST(GuidedFilterConcurrencyTest, ConcurrentCallersGetTheResultsOfALoneCaller) {
    constexpr int W = 131, H = 57, kThreads = 6;
    FilterImage<PixelRGB<float>> src(W, H), fast(W, H), full(W, H);
    FilterImage<float> plane(W, H), guide(W, H), twoImage(W, H), edges(W, H);
    src.randomize(5);
    plane.randomize(6);
    guide.randomize(7);
    fastGuidedFilter(src.data(), fast.data(), W, H, 24.0f, 0.1f);
    guidedFilter(src.data(), full.data(), W, H, 5.0f, 0.1f);
    fastGuidedFilter(plane.data(), guide.data(), twoImage.data(), W, H, 16.0f, 0.05f);
    buildEdgeMask(plane.data(), edges.data(), W, H, 0.5f);

    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 2; ++round) {
                FilterImage<PixelRGB<float>> a(W, H), b(W, H);
                FilterImage<float> c(W, H), d(W, H);
                fastGuidedFilter(src.data(), a.data(), W, H, 24.0f, 0.1f);
                guidedFilter(src.data(), b.data(), W, H, 5.0f, 0.1f);
                fastGuidedFilter(plane.data(), guide.data(), c.data(), W, H, 16.0f, 0.05f);
                buildEdgeMask(plane.data(), d.data(), W, H, 0.5f);
                mismatches[t] += std::memcmp(a.data(), fast.data(), a.bytes()) != 0;
                mismatches[t] += std::memcmp(b.data(), full.data(), b.bytes()) != 0;
                mismatches[t] += std::memcmp(c.data(), twoImage.data(), c.bytes()) != 0;
                mismatches[t] += std::memcmp(d.data(), edges.data(), d.bytes()) != 0;
            }
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}
