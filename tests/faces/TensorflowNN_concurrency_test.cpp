// One network instance shared by several threads, as the sky detection and
// the segmentation effect share the segmentation network.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "faces/NetworkFixtures.h"

using namespace vusk;
using namespace vusk::test;

TEST(TensorflowNNConcurrencyTest, FourThreadsOnOneNetworkGetTheSameDetections) {
    VUSK_REQUIRE_TESTDATA(models, "models/opencv_face_detector_uint8.pb");
    VUSK_REQUIRE_TESTDATA(photo, "photos/skimage_astronaut.png");
    FaceDetectorNetwork network;
    network.load(models.parent_path());
    ASSERT_TRUE(network.initialized());
    const auto image = detectorInput(photo, 300, 300);
    constexpr std::size_t kCount = kDetections * kDetectionFields;
    std::vector<float> reference(kCount);
    // Runs before any thread starts, so the reference comes from undisturbed use of the network.
    ASSERT_TRUE(network.run(image, reference.data()));

    constexpr int kThreads = 4, kRuns = 2;
    std::vector<std::vector<float>> results(kThreads * kRuns, std::vector<float>(kCount, -1.0f));
    // Not std::vector<bool>, which packs its elements into shared words: threads writing
    // neighbouring flags would race.
    std::vector<int> ok(results.size(), 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int r = 0; r < kRuns; ++r) {
                // Each run has its own slot, so the writes need no lock: thread 2, run 1 uses slot
                // 2 * 2 + 1 = 5.
                const std::size_t k = static_cast<std::size_t>(t * kRuns + r);
                ok[k] = network.run(image, results[k].data());
            }
        });
    for (auto& t : threads) t.join();
    for (std::size_t k = 0; k < results.size(); ++k) {
        EXPECT_TRUE(ok[k]) << k;
        // Compared exactly: the same input must give the same floats, and a slot left unwritten
        // would still hold -1.
        EXPECT_EQ(results[k], reference) << k;
    }
}
