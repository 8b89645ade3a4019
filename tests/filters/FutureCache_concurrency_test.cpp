#include "filters/FutureCache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace vusk {
namespace {

// Threads ask one cache for a few keys, some of whose computations fail,
// while one of them keeps switching the cache off and on and clearing it:
// every answer is the key's value or its computation's exception.
TEST(FutureCacheConcurrency, EveryThreadGetsItsKeysValueWhileTheCacheIsFlushed) {
    FutureCache<int, int, 3> cache;
    std::atomic<int> wrong{0};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 60; ++i) {
                const int key = (t + i) % 5;
                if (t == 0 && i % 7 == 0) {
                    cache.setEnabled(i % 14 != 0);
                    cache.clear();
                }
                try {
                    const int value = cache
                                          .get(key,
                                               [key]() -> int {
                                                   if (key == 4) throw std::runtime_error("no value");
                                                   return key * 3;
                                               })
                                          .get();
                    if (value != key * 3) ++wrong;
                } catch (const std::runtime_error&) {
                    if (key != 4) ++wrong;
                    ++failures;
                    cache.dropFailed();
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GT(failures.load(), 0);
    EXPECT_LE(cache.size(), 3u);
}

}  // namespace
}  // namespace vusk
