#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

#include "effects/tone/DynBrightnessCache.h"

namespace vusk {
namespace {

TEST(DynBrightnessCacheConcurrency, ConcurrentAskersOfOneKeyShareOneComputation) {
    DynBrightnessCache cache;
    std::atomic<int> runs{0};
    auto maps = [] {
        DynBrightnessMaps m;
        m.darkRatio = std::make_shared<_ImageData<float>>(_Size<int>(2, 2), 0.5f, MASK_DATA);
        return m;
    };
    // The shared key's computation lasts until every asker has its future,
    // so all of them certainly ask while it runs.
    constexpr int kThreads = 8;
    std::latch asked(kThreads);
    auto shared = [&] {
        ++runs;
        asked.wait();
        return maps();
    };
    auto other = [&] {
        ++runs;
        return maps();
    };
    std::vector<std::thread> threads;
    std::atomic<int> good{0};
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Half the threads also touch other keys, which moves entries around.
            if (t % 2) cache.get({t, 0, 1, 1, 1, 1}, true, other).wait();
            const auto r = cache.get({0, 0, 10, 10, 10, 10}, true, shared);
            asked.count_down();
            if (r.get().darkRatio->data()[3] == 0.5f) ++good;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(good, 8);
    EXPECT_EQ(runs, 1 + 4);
    EXPECT_EQ(cache.size(), 5u);
}

}  // namespace
}  // namespace vusk
