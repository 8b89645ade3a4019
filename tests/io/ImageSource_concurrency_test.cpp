#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "common/ImageFixtures.h"
#include "common/TestUtil.h"
#include "io/ImageSource.h"

using namespace vusk;

namespace {

// Counts how often the face task asks for the image it analyses; the face
// task does that exactly once per run.
class CountingSource : public ImageSource {
public:
    CountingSource() : ImageSource(test::makeGradientImage(20, 10), std::make_shared<ImageMetadata>()) {}
    ImageDataPtr fullImage() const override {
        ++runs;
        // Long enough that the other callers arrive while the detection runs.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return ImageSource::fullImage();
    }
    mutable std::atomic<int> runs{0};
};

}  // namespace

TEST(ImageSourceConcurrencyTest, ConcurrentCallersRunTheFaceDetectionOnce) {
    const CountingSource source;
    constexpr int kThreads = 6;
    std::vector<DetectedFaces> results(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) threads.emplace_back([&, i] { results[i] = source.getFaces(); });
    for (auto& t : threads) t.join();
    EXPECT_EQ(source.runs.load(), 1);
    for (const DetectedFaces& r : results) {
        EXPECT_EQ(r.second, _Size<int>(20, 10));
        EXPECT_TRUE(r.first.empty());
    }
    (void)source.getFaces();
    EXPECT_EQ(source.runs.load(), 1);
}

TEST(ImageSourceConcurrencyTest, FacesAndSkyMayRunTogether) {
    const CountingSource source;
    std::thread faces([&] { (void)source.getFaces(); });
    std::thread sky([&] { EXPECT_EQ(source.getSky().mask, nullptr); });
    faces.join();
    sky.join();
    EXPECT_EQ(source.runs.load(), 1);
}

TEST(ImageSourceConcurrencyTest, DestructorWaitsForAnUnfinishedEstimate) {
    using Tone = SarvikExifData::AutoDetectedTone;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> estimateFinished{false};
    std::atomic<bool> finishedBeforeDestructorReturned{false};

    auto meta = std::make_shared<ImageMetadata>();
    meta->cameraRecord.autoTone = startAsync([released, &estimateFinished] {
        released.wait();
        estimateFinished = true;
        return Tone{1.0f, 0.0f};
    });
    auto source = std::make_unique<ImageSource>(test::makeGradientImage(4, 4), meta);
    meta.reset();

    std::thread destroyer([&] {
        source.reset();
        finishedBeforeDestructorReturned = estimateFinished.load();
    });
    // Give the destructor time to reach its wait before the estimate may end.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(estimateFinished.load());
    release.set_value();
    destroyer.join();
    EXPECT_TRUE(finishedBeforeDestructorReturned.load());
}

TEST(ImageSourceConcurrencyTest, HdrFlagWrittenAndReadAcrossThreads) {
    const auto meta = std::make_shared<ImageMetadata>();
    const ImageSource source(test::makeGradientImage(2, 2), meta);
    std::atomic<bool> seen{false};
    std::thread reader([&] {
        while (!meta->cameraRecord.isHDR) std::this_thread::yield();
        seen = true;
    });
    std::thread writer([&] { source.setIsHDR(1.0f); });
    writer.join();
    reader.join();
    EXPECT_TRUE(seen.load());
}

TEST(ImageSourceConcurrencyTest, SwapFileImageIsCachedOnceForConcurrentReaders) {
    test::TempDir dir;
    const auto image = test::makeGradientImage(32, 16);
    const std::string path = (dir / "pixels.swap").string();
    test::writeRawPixels(path, *image, image->sizeInBytes());
    const test::SwapFileSource source(path, {32, 16}, TOLVA_RGB);
    std::vector<ImageSource::ImageDataPtr> got(4);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) threads.emplace_back([&, i] { got[i] = source.getImageData(); });
    for (auto& t : threads) t.join();
    for (const auto& g : got) EXPECT_EQ(g, got[0]);
    EXPECT_EQ(got[0]->at(31, 15), image->at(31, 15));
}
