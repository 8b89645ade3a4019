/*
 * Exercises a small cache that maps a key to the future of a stage's result and holds at most five
 * entries. A call takes the key, the stage, its input, a function that copies the input, and the
 * stage's further arguments. The tests count stage runs and input copies to tell a hit from a
 * computation, and read the key list, ordered from least to most recently used, to follow
 * eviction. They also cover switching the cache off, copying it and a stage that throws.
 */
#include "filters/StageCache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>

namespace vusk {
namespace {

using Cache = StageCache<int, int, 5>;

// A stage that counts its runs; the input is an int held by pointer so that
// copies can be told from the original.
struct Counter {
    // Held by shared pointer so that each stage made from this counter adds to one total and keeps
    // it alive, even if the cache still holds the stage after the counter is gone.
    std::shared_ptr<std::atomic<int>> runs = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<int>> copies = std::make_shared<std::atomic<int>>(0);

    auto stage() const {
        // The init-capture copies the pointer rather than capturing this, so the lambda does not
        // depend on the Counter object.
        return [runs = runs](std::shared_ptr<const int> input, int add) {
            ++*runs;
            return *input + add;
        };
    }
    auto copy() const {
        return [copies = copies](const std::shared_ptr<const int>& input) {
            ++*copies;
            return std::make_shared<const int>(*input);
        };
    }
};

TEST(StageCacheTest, KeepsTheFiveMostRecentlyUsedKeys) {
    Cache cache;
    Counter c;
    const auto input = std::make_shared<const int>(10);
    for (int key = 1; key <= 6; ++key) EXPECT_EQ(*cache.call(key, c.stage(), input, c.copy(), key).get(), 10 + key);
    // The sixth key pushes out key 1, the least recently used.
    EXPECT_EQ(cache.keys(), (std::vector<int>{2, 3, 4, 5, 6}));
    EXPECT_EQ(*c.copies, 6);  // kept entries run on their own copy
    cache.call(1, c.stage(), input, c.copy(), 1).get();
    // Six first runs plus one more for key 1, which had been evicted.
    EXPECT_EQ(*c.runs, 7);
}

TEST(StageCacheTest, AHitReturnsTheSameFutureAndMovesItsKeyBack) {
    Cache cache;
    Counter c;
    const auto input = std::make_shared<const int>(1);
    const auto a = cache.call(1, c.stage(), input, c.copy(), 100);
    cache.call(2, c.stage(), input, c.copy(), 200).get();
    // Same key, other contents and arguments: the earlier result.
    const auto again = cache.call(1, c.stage(), std::make_shared<const int>(5), c.copy(), 999);
    // Compares the pointers, not the numbers: both calls must share one result object.
    EXPECT_EQ(again.get(), a.get());
    // 1 + 100 from the first call. Running the stage again would have given 5 + 999 = 1004.
    EXPECT_EQ(*again.get(), 101);
    EXPECT_EQ(*c.runs, 2);
    // The hit moved key 1 behind key 2, so key 2 would now be evicted first.
    EXPECT_EQ(cache.keys(), (std::vector<int>{2, 1}));
}

TEST(StageCacheTest, DisabledRunsOnTheCallersInputAndForgetsEverything) {
    Cache cache;
    Counter c;
    const auto input = std::make_shared<const int>(3);
    cache.call(1, c.stage(), input, c.copy(), 0).get();
    cache.setEnabled(false);
    EXPECT_EQ(*cache.call(1, c.stage(), input, c.copy(), 1).get(), 4);
    EXPECT_TRUE(cache.keys().empty());
    // Still 1, from the call made while enabled. Nothing is kept when disabled, so the stage can
    // run on the caller's input directly.
    EXPECT_EQ(*c.copies, 1);
    EXPECT_EQ(*c.runs, 2);

    // A copy keeps its own list.
    cache.setEnabled(true);
    cache.call(7, c.stage(), input, c.copy(), 0).get();
    // The copy starts with key 7. Adding 8 to it must not show in the original.
    Cache copy(cache);
    copy.call(8, c.stage(), input, c.copy(), 0).get();
    EXPECT_EQ(cache.keys(), (std::vector<int>{7}));
    EXPECT_EQ(copy.keys(), (std::vector<int>{7, 8}));
}

TEST(StageCacheTest, AFailedStageIsComputedAgainOnTheNextCall) {
    Cache cache;
    // Shared with the stage, so the test can switch the failure off between calls without changing
    // the stage or the key.
    auto fail = std::make_shared<std::atomic<bool>>(true);
    auto runs = std::make_shared<std::atomic<int>>(0);
    const auto stage = [fail, runs](std::shared_ptr<const int> input, int) {
        ++*runs;
        if (*fail) throw std::runtime_error("stage failed");
        return *input;
    };
    const auto copy = [](const std::shared_ptr<const int>& i) { return i; };
    const auto input = std::make_shared<const int>(42);
    // The call itself does not throw; the exception is stored in the future and comes out of get.
    const auto first = cache.call(1, stage, input, copy, 0);
    EXPECT_THROW(first.get(), std::runtime_error);
    EXPECT_THROW(first.get(), std::runtime_error);  // every holder sees the failure
    *fail = false;
    EXPECT_EQ(*cache.call(1, stage, input, copy, 0).get(), 42);
    // The failed entry was not served again, so the stage ran a second time. The next call with
    // this key is a plain hit and leaves the count at 2.
    EXPECT_EQ(*runs, 2);
    EXPECT_EQ(*cache.call(1, stage, input, copy, 0).get(), 42);
    EXPECT_EQ(*runs, 2);
}

}  // namespace
}  // namespace vusk
