/*
 * Checks a bounded cache that hands out shared futures by key: which keys it keeps and in what
 * order, and how often a computation really starts. A shared run counter tells a hit from a miss,
 * since a hit leaves it alone. Where a request must arrive during a computation, a promise holds
 * that computation open until the test releases it.
 */
#include "filters/FutureCache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <stdexcept>
#include <vector>

namespace vusk {
namespace {

using Cache = FutureCache<int, int, 5>;

// A factory for key that counts its runs and answers key * 10.
struct Counting {
    // Shared, so the copies captured by the factories add to one count and stay valid on their
    // own; atomic, because a computation may run on another thread.
    std::shared_ptr<std::atomic<int>> runs = std::make_shared<std::atomic<int>>(0);
    auto operator()(int key) const {
        return [runs = runs, key] {
            ++*runs;
            return key * 10;
        };
    }
};

TEST(FutureCacheTest, KeepsTheFiveMostRecentlyUsedKeys) {
    struct Case {
        const char* name;
        std::vector<int> requests;
        std::vector<int> kept;  // least recently used first
        int runs;
    };
    // In the second case keys 1 to 5 fill the cache, the hit on 1 moves it behind 5, and 6 then
    // pushes out 2. That is six runs for seven requests.
    const std::vector<Case> cases = {
        {"six keys drop the first", {1, 2, 3, 4, 5, 6}, {2, 3, 4, 5, 6}, 6},
        {"the first asked again before the sixth drops the second", {1, 2, 3, 4, 5, 1, 6}, {3, 4, 5, 1, 6}, 6},
        {"a hit on the only entry changes nothing", {7, 7, 7}, {7}, 1},
        {"a hit at the back stays there", {1, 2, 2}, {1, 2}, 2},
        {"an evicted key is computed again", {1, 2, 3, 4, 5, 6, 1}, {3, 4, 5, 6, 1}, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Cache cache;
        Counting counting;
        for (int key : c.requests) EXPECT_EQ(cache.get(key, counting(key)).get(), key * 10);
        EXPECT_EQ(cache.keys(), c.kept);
        EXPECT_EQ(*counting.runs, c.runs);
    }
}

TEST(FutureCacheTest, EqualKeysShareOneComputation) {
    Cache cache;
    Counting counting;
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    // The gate opens later on this same thread, so get must return while the computation is still
    // running.
    const auto first = cache.get(3, [gate, runs = counting.runs] {
        gate.wait();
        ++*runs;
        return 30;
    });
    // Had this factory run, it would have answered 990 and raised the count.
    const auto second = cache.get(3, counting(99));  // still running: shared, not restarted
    release.set_value();
    EXPECT_EQ(second.get(), 30);
    // shared_future::get returns a reference into the shared state, so equal addresses mean one
    // state and not two equal values.
    EXPECT_EQ(&first.get(), &second.get());  // one shared state
    EXPECT_EQ(*counting.runs, 1);
}

TEST(FutureCacheTest, DisabledRunsEveryTimeAndKeepsNothing) {
    Cache cache;
    Counting counting;
    cache.get(1, counting(1)).wait();
    cache.get(2, counting(2)).wait();
    cache.setEnabled(false);
    EXPECT_EQ(cache.keys(), (std::vector<int>{1, 2}));  // emptied at the next request, not before
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(cache.get(1, counting(1)).get(), 10);
        EXPECT_EQ(cache.size(), 0u);
    }
    // Two runs before the switch and three while disabled, one per request.
    EXPECT_EQ(*counting.runs, 5);
    cache.setEnabled(true);
    cache.get(1, counting(1)).wait();
    EXPECT_EQ(*counting.runs, 6);
    EXPECT_EQ(cache.keys(), (std::vector<int>{1}));
}

TEST(FutureCacheTest, AFailedComputationFailsItsWaitersAndIsComputedAgain) {
    Cache cache;
    Counting counting;
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    cache.get(1, counting(1)).wait();
    const auto failing = cache.get(2, [gate]() -> int {
        gate.wait();
        throw std::runtime_error("no value");
    });
    const auto waiter = cache.get(2, counting(2));
    release.set_value();
    EXPECT_THROW(failing.get(), std::runtime_error);
    EXPECT_THROW(waiter.get(), std::runtime_error);
    EXPECT_EQ(cache.keys(), (std::vector<int>{1}));
    EXPECT_EQ(cache.get(2, counting(2)).get(), 20);
    // Key 1 ran once and key 2 once after its failure. The waiter joined the failing computation,
    // so its factory never ran.
    EXPECT_EQ(*counting.runs, 2);
    EXPECT_EQ(cache.keys(), (std::vector<int>{1, 2}));

    // A waiter may drop the failed entry at once.
    for (int key = 3; key <= 4; ++key) cache.get(key, counting(key)).wait();
    const auto broken = cache.get(6, []() -> int { throw std::runtime_error("no value"); });
    EXPECT_THROW(broken.get(), std::runtime_error);
    cache.dropFailed();
    EXPECT_EQ(cache.keys(), (std::vector<int>{1, 2, 3, 4}));
    // Key 5 fits without pushing out key 1, so the failed key 6 no longer takes one of the five
    // places.
    cache.get(5, counting(5)).wait();
    EXPECT_EQ(cache.keys(), (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST(FutureCacheTest, MadeFactoriesAreMadeOnlyWhenAComputationStarts) {
    Cache cache;
    Counting counting;
    std::vector<bool> made;
    const auto request = [&](int key) {
        // The length of made counts the calls of the maker, and its values tell whether the result
        // was to be kept. The second request is a hit and adds nothing; the third runs disabled
        // and adds false.
        return cache.getMade(key, [&](bool kept) {
            made.push_back(kept);
            return counting(key);
        });
    };
    request(1).wait();
    request(1).wait();
    cache.setEnabled(false);
    request(1).wait();
    EXPECT_EQ(made, (std::vector<bool>{true, false}));
    EXPECT_EQ(*counting.runs, 2);
}

TEST(FutureCacheTest, CopiesShareFuturesButKeepTheirOwnList) {
    Cache cache;
    Counting counting;
    const auto kept = cache.get(1, counting(1));
    Cache copy(cache);
    EXPECT_EQ(&copy.get(1, counting(1)).get(), &kept.get());
    copy.get(2, counting(2)).wait();
    cache.clear();
    EXPECT_TRUE(cache.keys().empty());
    EXPECT_EQ(copy.keys(), (std::vector<int>{1, 2}));
    // One run for each key: the copy answered key 1 from the future it took over.
    EXPECT_EQ(*counting.runs, 2);
}

TEST(FutureCacheTest, ReleasingARunningComputationWaitsForIt) {
    std::atomic<bool> finished{false};
    {
        // Declared first in the block and so destroyed last, after the promise is fulfilled. The
        // flag lives outside the block because the computation writes it.
        FutureCache<int, int, 1> cache;
        std::promise<void> release;
        std::shared_future<void> gate = release.get_future().share();
        cache.get(1, [gate, &finished] {
            gate.wait();
            finished = true;
            return 1;
        });
        release.set_value();
    }
    EXPECT_TRUE(finished);
}

}  // namespace
}  // namespace vusk
