/*
 * Eight threads ask the cache for one key at the same time, and a run counter shows that its
 * computation ran once.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "effects/tone/DynBrightnessCache.h"

namespace vusk {
namespace {

TEST(DynBrightnessCacheConcurrency, ConcurrentAskersOfOneKeyShareOneComputation) {
    DynBrightnessCache cache;
    std::atomic<int> runs{0};
    auto slow = [&runs] {
        ++runs;
        // Keeps the computation going long enough for other threads to ask for the key while it is
        // still unfinished.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        DynBrightnessMaps maps;
        maps.darkRatio = std::make_shared<_ImageData<float>>(_Size<int>(2, 2), 0.5f, MASK_DATA);
        return maps;
    };
    std::vector<std::thread> threads;
    std::atomic<int> good{0};
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            // Half the threads also touch other keys, which moves entries around.
            if (t % 2) cache.get({t, 0, 1, 1, 1, 1}, true, slow).wait();
            const auto r = cache.get({0, 0, 10, 10, 10, 10}, true, slow);
            if (r.get().darkRatio->data()[3] == 0.5f) ++good;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(good, 8);
    // One run for the shared key and one for each odd t (1, 3, 5, 7), so five runs and five
    // entries.
    EXPECT_EQ(runs, 1 + 4);
    EXPECT_EQ(cache.size(), 5u);
}

}  // namespace
}  // namespace vusk
