/*
 * Checks a cache that keeps the brightness maps of the five most recently used keys. Callers pass
 * get a key, a flag that says whether results may be kept, and a task that computes the maps. Each
 * task counts its runs and writes a tag into its map, so a test can tell both how often work was
 * done and whose result came back. Failed tasks are covered twice, with and without an explicit
 * dropFailed.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

#include "effects/tone/DynBrightnessCache.h"

namespace vusk {
namespace {

// Only x varies, so it alone tells these keys apart.
DynBrightnessKey regionKey(int x) { return {x, 0, 100, 50, 400, 300}; }

// A task that counts its runs and tags its maps with the region's x.
DynBrightnessCache::Task countingTask(std::atomic<int>& runs, int tag) {
    // The counter is captured by reference and must outlive the task; the tag is copied.
    return [&runs, tag] {
        ++runs;
        DynBrightnessMaps maps;
        maps.brightRatio = std::make_shared<_ImageData<float>>(_Size<int>(1, 1), float(tag), MASK_DATA);
        return maps;
    };
}

float tagOf(const DynBrightnessCache::Result& r) { return r.get().brightRatio->data()[0]; }

TEST(DynBrightnessCache, RepeatedKeyComputesOnceAndBecomesMostRecent) {
    DynBrightnessCache cache;
    std::atomic<int> runs{0};
    EXPECT_EQ(tagOf(cache.get(regionKey(1), true, countingTask(runs, 1))), 1.0f);
    EXPECT_EQ(tagOf(cache.get(regionKey(2), true, countingTask(runs, 2))), 2.0f);
    // Tag 99 would show up here if the second task had run instead of the stored result being
    // used.
    EXPECT_EQ(tagOf(cache.get(regionKey(1), true, countingTask(runs, 99))), 1.0f);
    EXPECT_EQ(runs, 2);
    // keys() lists the least recently used key first, so the hit has moved region 1 to the back.
    EXPECT_EQ(cache.keys(), (std::list<DynBrightnessKey>{regionKey(2), regionKey(1)}));
    // Every field of the key counts.
    DynBrightnessKey other = regionKey(1);
    other.imageHeight = 301;
    cache.get(other, true, countingTask(runs, 3)).wait();
    EXPECT_EQ(runs, 3);
}

TEST(DynBrightnessCache, SixthKeyEvictsTheLeastRecentlyUsed) {
    DynBrightnessCache cache;
    std::atomic<int> runs{0};
    for (int x = 1; x <= 5; ++x) cache.get(regionKey(x), true, countingTask(runs, x)).wait();
    cache.get(regionKey(1), true, countingTask(runs, 0)).wait();  // 2 is now the oldest
    cache.get(regionKey(6), true, countingTask(runs, 6)).wait();
    // Five first computations, none for the repeated region 1, and one for region 6.
    EXPECT_EQ(runs, 6);
    EXPECT_EQ(cache.keys(),
              (std::list<DynBrightnessKey>{regionKey(3), regionKey(4), regionKey(5), regionKey(1), regionKey(6)}));
    // Region 2 was evicted, so its new task runs and its own tag 22 comes back.
    EXPECT_EQ(tagOf(cache.get(regionKey(2), true, countingTask(runs, 22))), 22.0f);
    EXPECT_EQ(runs, 7);
}

TEST(DynBrightnessCache, DisabledComputesEveryTimeAndKeepsNothing) {
    DynBrightnessCache cache;
    std::atomic<int> runs{0};
    cache.get(regionKey(1), true, countingTask(runs, 1)).wait();
    // Asking with the flag off ignores the stored maps for this key, computes afresh and also
    // empties the cache.
    EXPECT_EQ(tagOf(cache.get(regionKey(1), false, countingTask(runs, 2))), 2.0f);
    EXPECT_EQ(cache.size(), 0u);
    EXPECT_FALSE(cache.isEnabled());
    EXPECT_EQ(tagOf(cache.get(regionKey(1), false, countingTask(runs, 3))), 3.0f);
    EXPECT_EQ(runs, 3);
    EXPECT_EQ(cache.size(), 0u);
}

TEST(DynBrightnessCache, FailedComputationIsRethrownThenDropped) {
    DynBrightnessCache cache;
    std::atomic<int> runs{0};
    auto failing = [&runs]() -> DynBrightnessMaps {
        ++runs;
        throw std::runtime_error("no memory");
    };
    auto r = cache.get(regionKey(1), true, failing);
    EXPECT_THROW(r.get(), std::runtime_error);
    cache.get(regionKey(2), true, countingTask(runs, 2)).wait();
    cache.dropFailed(regionKey(2));  // a good result stays
    cache.dropFailed(regionKey(1));
    EXPECT_EQ(cache.keys(), (std::list<DynBrightnessKey>{regionKey(2)}));
    EXPECT_EQ(tagOf(cache.get(regionKey(1), true, countingTask(runs, 1))), 1.0f);
    // The failing task, the one for region 2 and the new one for region 1 ran once each.
    EXPECT_EQ(runs, 3);
    cache.clear();
    EXPECT_EQ(cache.size(), 0u);
}

TEST(DynBrightnessCache, FailedComputationIsComputedAgainByTheNextAsker) {
    DynBrightnessCache cache;
    std::atomic<int> runs{0};
    auto failing = [&runs]() -> DynBrightnessMaps {
        ++runs;
        throw std::runtime_error("no memory");
    };
    EXPECT_THROW(cache.get(regionKey(1), true, failing).get(), std::runtime_error);
    // No dropFailed in between: get itself must notice the stored failure and run the new task
    // instead of throwing the old error again.
    EXPECT_EQ(tagOf(cache.get(regionKey(1), true, countingTask(runs, 1))), 1.0f);
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(cache.size(), 1u);
}

}  // namespace
}  // namespace vusk
