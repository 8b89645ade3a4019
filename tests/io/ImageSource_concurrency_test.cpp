#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <thread>
#include <vector>

#include "common/ImageFixtures.h"
#include "common/Interleaving.h"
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
        // The first run lasts until a second one starts, or for a bound that
        // callers started together overrun only when they wait for it.
        if (++runs == 1) test::eventually([this] { return runs.load() > 1; }, std::chrono::milliseconds(200));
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
    std::latch start(kThreads);
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            results[i] = source.getFaces();
        });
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
    struct Flags {
        std::atomic<bool> estimateFinished{false};
        std::atomic<bool> destroying{false};
        std::atomic<bool> destructorReturned{false};
    };
    const auto flags = std::make_shared<Flags>();

    // The estimate ends only once the destructor has been called, and then
    // not before it returns (or a bound that only a waiting destructor lets
    // pass): a destructor that does not wait certainly returns first.
    auto meta = std::make_shared<ImageMetadata>();
    meta->cameraRecord.autoTone = startAsync([flags] {
        test::eventually([&] { return flags->destroying.load(); });
        test::eventually([&] { return flags->destructorReturned.load(); }, std::chrono::milliseconds(200));
        flags->estimateFinished = true;
        return Tone{1.0f, 0.0f};
    });
    auto source = std::make_unique<ImageSource>(test::makeGradientImage(4, 4), meta);
    meta.reset();

    bool finishedBeforeDestructorReturned = false;
    std::thread destroyer([&] {
        flags->destroying = true;
        source.reset();
        finishedBeforeDestructorReturned = flags->estimateFinished.load();
        flags->destructorReturned = true;
    });
    destroyer.join();
    EXPECT_TRUE(finishedBeforeDestructorReturned);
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
