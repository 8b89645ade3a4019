/*
 * Exercises EffectResultCache with int keys and values, counting how often a computation runs so
 * that a hit can be told from a recomputation. Requests go through get() and come back as futures,
 * so both a value and an exception reach the asker when the future is read. The cases cover which
 * keys stay and in what order, switching the cache off and on, and a computation that throws.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <vector>

#include "effects/detail/EffectResultCache.h"

namespace vusk {
namespace {

using Cache = EffectResultCache<int, int>;

// A computation of key * 10 that counts how often it ran.
struct Counting {
    std::atomic<int> runs{0};
    // The lambda holds a pointer to this object, so a Counting must outlive the computations it
    // starts; the tests wait on each future before it goes out of scope.
    Cache::Future ask(Cache& cache, int key) {
        return cache.get(key, [this, key] {
            ++runs;
            return key * 10;
        });
    }
};

TEST(EffectResultCache, KeepsTheFiveMostRecentlyUsedKeys) {
    struct Case {
        const char* what;
        std::vector<int> requests;
        std::vector<int> keptAfter;  // least recently used first
        int runs;
    };
    // Third case traced: 1 to 5 fill the cache, the second 1 is a hit and leaves 2 3 4 5 1, then 6
    // pushes out 2. Seven requests, six runs.
    const Case cases[] = {
        {"five keys are all kept", {1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}, 5},
        {"a sixth drops the least recently used", {1, 2, 3, 4, 5, 6}, {2, 3, 4, 5, 6}, 6},
        {"a hit moves its key to the back, so the next one goes", {1, 2, 3, 4, 5, 1, 6}, {3, 4, 5, 1, 6}, 6},
        {"a dropped key is computed again", {1, 2, 3, 4, 5, 6, 1}, {3, 4, 5, 6, 1}, 7},
        {"a hit on the only entry changes nothing", {7, 7, 7}, {7}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Cache cache;
        Counting counting;
        for (int key : c.requests) EXPECT_EQ(counting.ask(cache, key).get(), key * 10);
        EXPECT_EQ(cache.keys(), c.keptAfter);
        EXPECT_EQ(counting.runs.load(), c.runs);
    }
}

TEST(EffectResultCache, SwitchedOffItComputesEveryTimeAndKeepsNothing) {
    Cache cache;
    Counting counting;
    counting.ask(cache, 1).get();
    counting.ask(cache, 2).get();
    cache.setEnabled(false);
    EXPECT_EQ(counting.ask(cache, 1).get(), 10);
    EXPECT_EQ(counting.ask(cache, 1).get(), 10);
    EXPECT_EQ(cache.size(), 0u);
    // Two runs before the switch and two after it, although key 1 had been computed already.
    EXPECT_EQ(counting.runs.load(), 4);

    cache.setEnabled(true);
    counting.ask(cache, 1).get();
    counting.ask(cache, 1).get();
    EXPECT_EQ(counting.runs.load(), 5);
    cache.clear();
    EXPECT_EQ(cache.size(), 0u);
}

TEST(EffectResultCache, AFailedComputationFailsItsWaitersAndIsComputedAgain) {
    Cache cache;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> runs{0};
    auto failing = [&] {
        ++runs;
        released.wait();
        // Only run 1 throws; the retry sees runs at 2 and returns 42.
        if (runs.load() == 1) throw std::runtime_error("out of memory");
        return 42;
    };
    // Both askers hold the one computation before it fails.
    const Cache::Future first = cache.get(3, failing);
    const Cache::Future second = cache.get(3, failing);
    release.set_value();
    EXPECT_THROW(first.get(), std::runtime_error);
    EXPECT_THROW(second.get(), std::runtime_error);
    EXPECT_EQ(runs.load(), 1);

    EXPECT_EQ(cache.get(3, failing).get(), 42);
    EXPECT_EQ(runs.load(), 2);
    EXPECT_EQ(cache.keys(), std::vector<int>{3});
}

}  // namespace
}  // namespace vusk
