// Concurrent requests of the face detection cache, with a counting detector.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/Interleaving.h"
#include "faces/FaceDetectionCache.h"

using namespace vusk;

namespace {

using RgbImage = _ImageData<PixelRGB<float>>;

// Each test passes its own value, which sets red and blue, so the tests do not meet each other's
// entries in the process-wide cache.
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
    // The count equals the number of threads: all eight are released together, which makes their
    // requests overlap, and a larger count would leave them waiting for good.
    std::latch start(8);
    // The vector has its full size before the threads start, so each writes its own slot without a
    // lock and nothing is reallocated under them.
    std::vector<std::shared_ptr<FaceDetectionResult>> results(8);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            results[t] = detectFacesCached(image, counting);
        });
    // Joining first makes the writes of the threads visible to the checks below.
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(calls, 1);
    for (const auto& r : results) EXPECT_EQ(r.get(), results[0].get());
    // Eight null pointers would also be equal to each other, so the shared result is checked for
    // being there.
    ASSERT_TRUE(results[0]);
    EXPECT_EQ(results[0]->faces.size(), 1u);
}

TEST(FaceDetectionCacheConcurrencyTest, AFailureReachesItsWaiterAndTheNextCallComputesAfresh) {
    const auto image = imageOf(0.2718f);
    std::atomic<int> calls{0};
    // The first detection runs until a second request has found its pending
    // entry, and then fails: that request is sure to be waiting for it.
    std::atomic<bool> waiterFound{false};
    const FaceLandmarksDetector failingFirst = [&](std::shared_ptr<const RgbImage>, int) {
        if (++calls == 1) {
            EXPECT_TRUE(test::eventually([&] { return waiterFound.load(); })) << "the waiter never found the entry";
            throw std::runtime_error("detector failed");
        }
        return std::vector<FaceLandmarks>{};
    };
    // The async policy gives the request its own thread at once; a deferred one would not start
    // before get(). The destructors of these futures wait for their tasks, so the locals captured
    // by reference, declared earlier, outlive them.
    auto first = std::async(std::launch::async, [&] { return detectFacesCached(image, failingFirst); });
    // The second request may start once the detector is running. Earlier, it could reach the cache
    // before the entry exists.
    ASSERT_TRUE(test::eventually([&] { return calls.load() > 0; })) << "the first request never detected";
    auto waiter = std::async(std::launch::async, [&] {
        // The waiter goes to the cache directly, with the key of the same image, because it needs
        // the callback: setting waiterFound there is what lets the first detection go on and
        // throw.
        return FaceDetectionCache::instance()
            .get(faceDetectionKey(*image), nullptr, [&] { waiterFound = true; })
            .get_future()
            .get();
    });
    EXPECT_THROW(first.get(), std::runtime_error);
    try {
        (void)waiter.get();
        ADD_FAILURE() << "the waiter was given a result of a detection that failed";
    } catch (const std::runtime_error& e) {
        // The same text shows that the waiter received the exception of the first detection.
        EXPECT_STREQ(e.what(), "detector failed");
    }
    const auto again = detectFacesCached(image, failingFirst);
    ASSERT_TRUE(again);
    // One call failed and one served the request just above; a detection by the waiter would have
    // made it three.
    EXPECT_EQ(calls.load(), 2) << "the failure was kept, or the waiter detected again";
}
