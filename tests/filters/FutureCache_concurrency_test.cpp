#include "filters/FutureCache.h"

#include <gtest/gtest.h>

#include <tbb/task_arena.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "common/Interleaving.h"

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

// Misses run as tasks of the caller's arena: many at once take no more
// threads than the arena has, and one nobody waits for still runs.
TEST(FutureCacheConcurrency, MissesRunOnTheArenasThreadsNotOneThreadEach) {
    constexpr int kKeys = 48;
    FutureCache<int, int, kKeys> cache;
    std::mutex mutex;
    std::set<std::thread::id> threads;
    std::vector<FutureCache<int, int, kKeys>::Future> futures;
    // Each computation stays until more run at once than the arena and this
    // thread could run, or a bound that only then passes: with one thread
    // each, that many certainly overlap and show as many threads.
    const int tooMany = tbb::this_task_arena::max_concurrency() + 2;
    std::atomic<int> running{0};
    for (int k = 0; k < kKeys; ++k)
        futures.push_back(cache.get(k, [&, k] {
            {
                std::lock_guard lock(mutex);
                threads.insert(std::this_thread::get_id());
            }
            ++running;
            test::eventually([&] { return running.load() >= tooMany; }, std::chrono::milliseconds(100));
            --running;
            return k * 2;
        }));
    for (int k = 0; k < kKeys; ++k) EXPECT_EQ(futures[static_cast<std::size_t>(k)].get(), k * 2);
    // The arena's threads, and this one, which may take up a computation it waits for.
    EXPECT_LE(threads.size(), static_cast<std::size_t>(tbb::this_task_arena::max_concurrency()) + 1);

    std::promise<void> ran;
    auto unwaited = cache.get(-1, [&ran] {
        ran.set_value();
        return 0;
    });
    EXPECT_EQ(ran.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready)
        << "a computation nobody waits for still runs";
}

// A computation that fails on a worker while nobody waits is not handed to
// the next asker: it computes afresh.
TEST(FutureCacheConcurrency, AFailureNobodyWaitedForIsNotServed) {
    FutureCache<int, int, 4> cache;
    auto failing = cache.get(1, []() -> int { throw std::runtime_error("failed"); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (cache.holds(1) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_FALSE(cache.holds(1)) << "the failed computation still counts as kept";
    EXPECT_EQ(cache.get(1, [] { return 7; }).get(), 7);
    EXPECT_THROW(failing.get(), std::runtime_error) << "its own holder still gets the exception";
}

}  // namespace
}  // namespace vusk
