/*
 * Pins down a cache that keeps at most one curve, the one for the last key asked. Callers pass a
 * key, a builder and the builder's argument to get, then wait on the result; counting the
 * builder's runs shows whether a curve was shared or built again. The later tests cover failing
 * builders, switching the cache off and on, and destroying it during a build.
 */
#include "effects/tone/CurveCache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <stdexcept>
#include <thread>
#include <vector>

#include "common/Interleaving.h"

namespace {

using vusk::CurveCache;

// A builder that counts its runs and makes a constant curve of its key.
struct CountingBuilder {
    // A pointer, so that copies of the builder all count into the test's one counter.
    std::atomic<int>* runs;
    CurveCache::CurvePtr operator()(float key) const {
        ++*runs;
        return std::make_shared<grfx::curve_t>(std::vector<float>{key, key});
    }
};

TEST(CurveCache, SameKeySharesOneBuild) {
    CurveCache cache;
    std::atomic<int> runs{0};
    const auto a = cache.get(0.5f, CountingBuilder{&runs}, 0.5f);
    const auto b = cache.get(0.5f, CountingBuilder{&runs}, 0.5f);
    EXPECT_EQ(a.get(), b.get());
    EXPECT_EQ(a.get()->values[0], 0.5f);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(cache.size(), 1u);
}

TEST(CurveCache, HoldsOnlyTheLastKey) {
    CurveCache cache;
    std::atomic<int> runs{0};
    // The third key equals the first, but 0.25 has displaced it in between, so it is built again
    // and the runs come to 3.
    for (float key : {0.5f, 0.25f, 0.5f}) {
        EXPECT_EQ(cache.get(key, CountingBuilder{&runs}, key).get()->values[0], key);
        EXPECT_EQ(cache.size(), 1u);
        EXPECT_TRUE(cache.holds(key));
    }
    EXPECT_EQ(runs, 3);
}

TEST(CurveCache, KeysCompareExactly) {
    CurveCache cache;
    std::atomic<int> runs{0};
    cache.get(0.1f, CountingBuilder{&runs}, 0.1f).wait();
    // The very next float after 0.1 is another key. The builder's argument stays 0.1, so only the
    // key can cause the second run.
    cache.get(std::nextafter(0.1f, 1.0f), CountingBuilder{&runs}, 0.1f).wait();
    EXPECT_EQ(runs, 2);
}

TEST(CurveCache, ThrowingBuilderFailsItsWaitersAndIsBuiltAgain) {
    CurveCache cache;
    std::atomic<int> runs{0};
    std::atomic<bool> fail{true};
    auto builder = [&runs, &fail](float key) -> CurveCache::CurvePtr {
        ++runs;
        if (fail) throw std::runtime_error("no curve");
        return std::make_shared<grfx::curve_t>(std::vector<float>{key, key});
    };
    const auto first = cache.get(0.3f, builder, 0.3f);
    EXPECT_THROW(first.get(), std::runtime_error);
    // The failed entry must be gone by the time its waiter has seen the exception.
    EXPECT_EQ(cache.size(), 0u);
    // The second request runs the builder again instead of repeating the stored failure, which
    // makes 2 runs.
    EXPECT_THROW(cache.get(0.3f, builder, 0.3f).get(), std::runtime_error);
    EXPECT_EQ(runs, 2);

    fail = false;
    EXPECT_EQ(cache.get(0.3f, builder, 0.3f).get()->values[1], 0.3f);
    EXPECT_EQ(runs, 3);
    EXPECT_TRUE(cache.holds(0.3f));
}

TEST(CurveCache, DisabledCacheKeepsNothing) {
    CurveCache cache;
    std::atomic<int> runs{0};
    cache.get(0.5f, CountingBuilder{&runs}, 0.5f).wait();
    cache.setEnabled(false);
    EXPECT_FALSE(cache.isEnabled());
    cache.get(0.5f, CountingBuilder{&runs}, 0.5f).wait();
    cache.get(0.5f, CountingBuilder{&runs}, 0.5f).wait();
    EXPECT_EQ(cache.size(), 0u);
    // One build before the switch and two after it, as nothing is kept while the cache is off.
    EXPECT_EQ(runs, 3);
    cache.setEnabled(true);
    cache.get(0.5f, CountingBuilder{&runs}, 0.5f).wait();
    cache.get(0.5f, CountingBuilder{&runs}, 0.5f).wait();
    // Switched on again, the cache starts empty: the first request builds and the second shares
    // it, so 3 + 1 = 4.
    EXPECT_EQ(runs, 4);
}

TEST(CurveCache, DestructionWaitsForARunningBuild) {
    // The build ends once the cache's scope is left, or after a bound that
    // only a destruction waiting for it lets pass: a destruction that does
    // not wait certainly comes first.
    struct Flags {
        std::atomic<bool> finished{false};
        std::atomic<bool> left{false};
    };
    // Shared with the builder by value, so the flags outlive the test body even if the build is
    // still running when it ends.
    const auto flags = std::make_shared<Flags>();
    {
        CurveCache cache;
        cache.get(
            1.0f,
            [flags](float key) {
                vusk::test::eventually([&] { return flags->left.load(); }, std::chrono::milliseconds(200));
                flags->finished = true;
                return std::make_shared<grfx::curve_t>(std::vector<float>{key, key});
            },
            1.0f);
    }
    // Must be read before left is set; otherwise a build still running could finish in between and
    // hide a destructor that did not wait.
    const bool finishedAtTheEnd = flags->finished.load();
    flags->left = true;
    EXPECT_TRUE(finishedAtTheEnd);
}

}  // namespace
