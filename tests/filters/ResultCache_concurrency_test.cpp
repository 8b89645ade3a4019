#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "common/Interleaving.h"
#include "filters/ResultCache.h"

namespace vusk {
namespace {

using test::WatchedKey;
using Cache = ResultCache<int, WatchedKey>;

// What a second image's request meets while the first image's computation
// is held: it must be answered without waiting for it.
TEST(ResultCacheConcurrency, AHitDoesNotWaitForAnotherKeysComputation) {
    struct Case {
        const char* name;
        std::string key;   // the second image's key
        bool finishedHit;  // true: computed before; false: a miss it produces itself
    };
    const Case cases[] = {
        {"finished entry", "second", true},
        {"new key", "third", false},
    };
    for (const Case& c : cases) {
        Cache cache;
        cache.setLimit(8);
        if (c.finishedHit) {
            Cache::Found found = cache.find(c.key);
            ASSERT_FALSE(found.record);
            cache.produce(c.key, found.serial, found.promise, [] { return std::make_shared<int>(2); });
        }

        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        std::promise<void> computing;
        std::atomic<int> firstRuns{0};
        auto first = std::async(std::launch::async, [&] {
            Cache::Found found = cache.find("first");
            if (found.record) return *found.record;
            return *cache.produce("first", found.serial, found.promise, [&] {
                ++firstRuns;
                computing.set_value();
                released.wait();
                return std::make_shared<int>(1);
            });
        });
        computing.get_future().wait();

        // A waiter of the first key too, which must not hold the others up:
        // the second request comes once it has found the pending entry.
        std::atomic<int> waiterFound{0};
        auto firstAgain = std::async(std::launch::async, [&] {
            Cache::Found found = cache.find(WatchedKey("first", &waiterFound));
            return found.record ? *found.record : -1;
        });
        if (!test::eventually([&] { return waiterFound.load() > 0; })) {
            release.set_value();
            FAIL() << c.name << ": the second asker of the first key never found its entry";
        }

        auto second = std::async(std::launch::async, [&] {
            Cache::Found found = cache.find(c.key);
            if (found.record) return *found.record;
            return *cache.produce(c.key, found.serial, found.promise, [] { return std::make_shared<int>(3); });
        });
        const bool answered = second.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        release.set_value();
        ASSERT_TRUE(answered) << c.name << ": the request waited for another key's computation";
        EXPECT_EQ(second.get(), c.finishedHit ? 2 : 3) << c.name;
        EXPECT_EQ(first.get(), 1) << c.name;
        EXPECT_EQ(firstAgain.get(), 1) << c.name << ": the waiter gets the producer's record";
        EXPECT_EQ(firstRuns.load(), 1) << c.name << ": one computation per key";
    }
}

}  // namespace
}  // namespace vusk
