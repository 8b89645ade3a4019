#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "filters/StageCache.h"

namespace vusk {
namespace {

// Threads that share one cache (and copies of it) ask for overlapping keys,
// some of whose stages fail: every answer is right or the stage's exception.
TEST(StageCacheConcurrency, SharedCacheAnswersEveryThread) {
    StageCache<int, int, 5> cache;
    std::atomic<int> failures{0};
    const auto stage = [](std::shared_ptr<const int> input, int key) {
        if (key % 4 == 3) throw std::runtime_error("stage failed");
        return *input * 100 + key;
    };
    const auto copy = [](const std::shared_ptr<const int>& i) { return std::make_shared<const int>(*i); };
    const auto input = std::make_shared<const int>(7);
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, t] {
            StageCache<int, int, 5> own(cache);
            for (int i = 0; i < 60; ++i) {
                const int key = (i + t) % 8;
                auto& target = i % 3 == 0 ? own : cache;
                if (i % 17 == 0) target.setEnabled(i % 2 == 0);
                try {
                    EXPECT_EQ(*target.call(key, stage, input, copy, key).get(), 700 + key);
                } catch (const std::runtime_error&) {
                    EXPECT_EQ(key % 4, 3);
                    ++failures;
                }
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_GT(failures.load(), 0);
    EXPECT_LE(cache.keys().size(), 5u);
}

}  // namespace
}  // namespace vusk
