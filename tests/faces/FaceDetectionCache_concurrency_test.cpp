// Concurrent requests of the face detection cache, with a counting detector.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <stdexcept>
#include <thread>
#include <vector>

#include "faces/FaceDetectionCache.h"

using namespace vusk;

namespace {

using RgbImage = _ImageData<PixelRGB<float>>;

std::shared_ptr<RgbImage> imageOf(float value, _Size<int> size = {40, 30}) {
    auto image = std::make_shared<RgbImage>(size, TOLVA_RGB);
    for (unsigned long long i = 0; i < image->area(); ++i)
        image->data()[i] = {value, static_cast<float>(i % 13) / 13.0f, 1.0f - value};
    return image;
}

}  // namespace

TEST(FaceDetectionCacheConcurrencyTest, EightThreadsOnOneNewImageDetectOnce) {
    const auto image = imageOf(0.3141f);
    std::atomic<int> calls{0};
    const FaceLandmarksDetector counting = [&](std::shared_ptr<const RgbImage>, int) {
        ++calls;
        return std::vector<FaceLandmarks>(1);
    };
    std::latch start(8);
    std::vector<std::shared_ptr<FaceDetectionResult>> results(8);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            results[t] = detectFacesCached(image, counting);
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(calls, 1);
    for (const auto& r : results) EXPECT_EQ(r.get(), results[0].get());
    ASSERT_TRUE(results[0]);
    EXPECT_EQ(results[0]->faces.size(), 1u);
}

TEST(FaceDetectionCacheConcurrencyTest, AFailureReachesItsWaiterAndTheNextCallComputesAfresh) {
    const auto image = imageOf(0.2718f);
    std::atomic<int> calls{0};
    std::promise<void> waiterStarted;
    std::shared_future<void> started = waiterStarted.get_future().share();
    const FaceLandmarksDetector failingFirst = [&](std::shared_ptr<const RgbImage>, int) {
        if (++calls == 1) {
            // Give the second request time to find the pending entry and wait
            // for it; either way it must not meet a broken promise.
            started.wait();
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            throw std::runtime_error("detector failed");
        }
        return std::vector<FaceLandmarks>{};
    };
    auto first = std::async(std::launch::async, [&] { return detectFacesCached(image, failingFirst); });
    while (calls.load() == 0) std::this_thread::yield();
    auto waiter = std::async(std::launch::async, [&] {
        waiterStarted.set_value();
        return detectFacesCached(image, failingFirst);
    });
    EXPECT_THROW(first.get(), std::runtime_error);
    bool waiterFailed = false;
    try {
        EXPECT_TRUE(waiter.get());
    } catch (const std::runtime_error& e) {
        // It waited for the failing request and got its error.
        waiterFailed = true;
        EXPECT_STREQ(e.what(), "detector failed");
    }
    const int before = calls.load();
    const auto again = detectFacesCached(image, failingFirst);
    ASSERT_TRUE(again);
    EXPECT_EQ(calls.load(), waiterFailed ? before + 1 : before) << "the failure was not kept";
}
