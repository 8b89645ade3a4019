/*
 * Runs the engine and its ResultCache from two threads and checks that equal work is done once and
 * shared. The first test starts two equal runs on one engine together; the second works the cache
 * directly, with one asker producing and failing while another waits. Atomic counters, not sleeps,
 * bring the threads together.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "common/Interleaving.h"
#include "common/WorkCountsOf.h"
#include "filters/DynamicContrastEngine.h"

namespace vusk {
namespace {

// Red climbs by 1.2 / w a column, so at w = 160 it reaches 1 at column 120 and the columns beyond
// hold values above 1.
std::shared_ptr<ImageDataRGBf> makeImage(int w, int h) {
    auto image = std::make_shared<ImageDataRGBf>(_Size<int>(w, h), SRGB);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image->at(x, y) = {0.1f + 1.2f * static_cast<float>(x) / static_cast<float>(w),
                               0.2f + 0.5f * static_cast<float>(y) / static_cast<float>(h), 0.3f};
    return image;
}

TEST(DynamicContrastConcurrencyTest, TwoThreadsOnOneImageBuildOnce) {
    auto input = makeImage(160, 120);
    DynamicContrastEngine engine;
    std::vector<std::shared_ptr<ImageDataRGBf>> outputs(2);
    std::vector<std::thread> threads;
    std::atomic<int> ready{0};
    for (std::size_t t = 0; t < outputs.size(); ++t) {
        outputs[t] = std::make_shared<ImageDataRGBf>(input->size(), PixelRGB<float>{}, SRGB);
        // t is copied because the loop goes on changing it; the rest is shared by reference and
        // outlives the joins. outputs has its full size beforehand, so its elements never move
        // under a running thread.
        threads.emplace_back([&, t] {
            DynamicContrastRun run;
            run.input = input;
            run.output = outputs[t];
            run.region = input->rect();
            run.baseSize = input->size();
            run.amount = 0.9f;
            run.tuning = resolveDynamicContrastTuning(run.settings, nullptr);
            engine.setCacheSizeLimits(run.settings);
            // Neither thread goes on until both are set up; otherwise the first could finish
            // before the second begins.
            ++ready;
            while (ready.load() < 2) std::this_thread::yield();
            EXPECT_TRUE(engine.run(run));
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(test::computations(&engine), 1u);
    EXPECT_EQ(engine.cdfCache().keys().size(), 1u);
    EXPECT_EQ(std::memcmp(outputs[0]->data(), outputs[1]->data(), input->sizeInBytes()), 0);
}

TEST(DynamicContrastConcurrencyTest, WaiterOfAFailedProducerIsReleased) {
    ResultCache<int, test::WatchedKey> cache;
    cache.setLimit(4);
    std::uint64_t serial = 0;
    // Asking before the waiter starts makes this thread the producer; the promise and serial go to
    // produce below.
    auto promise = cache.lookup("k", true, &serial);
    // A second asker waits inside lookup for the producer's result; the
    // producer fails only once that asker has found its entry.
    std::atomic<int> waiterFound{0};
    auto waiter = std::async(
        std::launch::async, [&] { return cache.lookup(test::WatchedKey("k", &waiterFound), true).get_future().get(); });
    EXPECT_THROW(cache.produce("k", serial, promise,
                               [&]() -> std::shared_ptr<int> {
                                   // If the waiter never shows up, this records a failure and the
                                   // throw still follows, so the test does not hang here.
                                   EXPECT_TRUE(test::eventually([&] { return waiterFound.load() > 0; }));
                                   throw std::runtime_error("out of memory");
                               }),
                 std::runtime_error);
    // The waiter gets the failure; it is never left waiting.
    ASSERT_EQ(waiter.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_THROW((void)waiter.get(), std::runtime_error);
    // A failed entry must leave no key behind, and the cache must still serve new ones.
    EXPECT_TRUE(cache.keys().empty());
    std::uint64_t next = 0;
    auto fresh = cache.lookup("fresh", true, &next);
    cache.produce("fresh", next, fresh, [] { return std::make_shared<int>(1); });
    EXPECT_EQ(*cache.lookup("fresh", false).get_future().get(), 1);
}

}  // namespace
}  // namespace vusk
