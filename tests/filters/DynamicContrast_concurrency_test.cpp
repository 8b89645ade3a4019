#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "filters/DynamicContrastEngine.h"

namespace vusk {
namespace {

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
        threads.emplace_back([&, t] {
            DynamicContrastRun run;
            run.input = input;
            run.output = outputs[t];
            run.region = input->rect();
            run.baseSize = input->size();
            run.amount = 0.9f;
            run.tuning = resolveDynamicContrastTuning(run.settings, nullptr);
            engine.setCacheSizeLimits(run.settings);
            ++ready;
            while (ready.load() < 2) std::this_thread::yield();
            EXPECT_TRUE(engine.run(run));
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(engine.cdfComputations(), 1u);
    EXPECT_EQ(engine.cdfCache().keys().size(), 1u);
    EXPECT_EQ(std::memcmp(outputs[0]->data(), outputs[1]->data(), input->sizeInBytes()), 0);
}

TEST(DynamicContrastConcurrencyTest, WaiterOfAFailedProducerIsReleased) {
    ResultCache<int> cache;
    cache.setLimit(4);
    std::uint64_t serial = 0;
    auto promise = cache.lookup("k", true, &serial);
    std::promise<void> producing;
    // A second asker waits inside lookup for the producer's result.
    auto waiter = std::async(std::launch::async, [&] {
        producing.get_future().wait();
        return cache.lookup("k", true).get_future().get();
    });
    EXPECT_THROW(cache.produce("k", serial, promise,
                               [&]() -> std::shared_ptr<int> {
                                   producing.set_value();
                                   std::this_thread::sleep_for(std::chrono::milliseconds(50));
                                   throw std::runtime_error("out of memory");
                               }),
                 std::runtime_error);
    // The waiter either saw the failure or, arriving after the clean-up,
    // became a producer itself; it is never left waiting.
    try {
        (void)waiter.get();
    } catch (const std::runtime_error&) {
    } catch (const std::future_error&) {
    }
    EXPECT_TRUE(cache.keys().size() <= 1u);
    std::uint64_t next = 0;
    auto fresh = cache.lookup("fresh", true, &next);
    cache.produce("fresh", next, fresh, [] { return std::make_shared<int>(1); });
    EXPECT_EQ(*cache.lookup("fresh", false).get_future().get(), 1);
}

}  // namespace
}  // namespace vusk
