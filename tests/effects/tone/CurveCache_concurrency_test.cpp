/*
 * Uses one curve cache from several threads at once. The first test demands a single build and a
 * single curve object for a shared key; the second lets two keys displace each other and demands
 * that each caller still gets the curve of its own key.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "effects/tone/CurveCache.h"

namespace {

using vusk::CurveCache;

TEST(CurveCacheConcurrency, ManyThreadsOneKeyOneBuild) {
    CurveCache cache;
    std::atomic<int> runs{0};
    auto builder = [&runs](float key) {
        ++runs;
        return std::make_shared<grfx::curve_t>([key](float x) { return key * x; });
    };
    constexpr int kThreads = 8;
    // One slot per thread, sized before the threads start, so the writes need no lock.
    std::vector<const grfx::curve_t*> seen(kThreads, nullptr);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const CurveCache::CurvePtr curve = cache.get(0.75f, builder, 0.75f).get();
            seen[t] = curve.get();
            EXPECT_FLOAT_EQ(curve->lookup(1.0f), 0.75f);
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(runs, 1);
    for (const grfx::curve_t* p : seen) EXPECT_EQ(p, seen[0]);
}

TEST(CurveCacheConcurrency, AlternatingKeysFromThreadsStayConsistent) {
    CurveCache cache;
    std::atomic<int> runs{0};
    auto builder = [&runs](float key) {
        ++runs;
        return std::make_shared<grfx::curve_t>(std::vector<float>{key, key, key});
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                // Neighbouring threads ask for different keys at the same step, which keeps
                // displacing the held curve.
                const float key = (t + i) % 2 ? 0.25f : 0.5f;
                EXPECT_EQ(cache.get(key, builder, key).get()->values[2], key);
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(cache.size(), 1u);
    // The number of rebuilds depends on the interleaving; certain is only that both keys were
    // built at least once.
    EXPECT_GE(runs, 2);
}

}  // namespace
