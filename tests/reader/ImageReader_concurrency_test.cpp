#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/ImageFixtures.h"
#include "common/TestUtil.h"
#include "core/MemoryManager.h"
#include "io/Image.h"
#include "io/ImageSource.h"
#include "io/JpegFixtures.h"
#include "reader/ImageReader.h"

using namespace vusk;

// ImageMagick's own locks are OpenMP locks, which the thread sanitizer cannot
// see; the opens therefore run before and after the waiting threads.
TEST(ImageReaderConcurrencyTest, WaitingForTasksFromManyThreads) {
    test::TempDir dir;
    const std::string path = test::writeRgbJpeg(dir / "p.jpg", 32, 24).string();
    EXPECT_EQ(ImageReader::instance().open(path, {0, 0}, NO_OPEN_FLAGS, nullptr).errorCode, OK);
    std::vector<std::thread> threads;
    for (int i = 0; i < 6; ++i)
        threads.emplace_back([] {
            for (int k = 0; k < 50; ++k) ImageReader::waitForAllTasks();
        });
    for (auto& t : threads) t.join();
    const ImageResult r = ImageReader::instance().open(path, {0, 0}, NO_OPEN_FLAGS, nullptr);
    ASSERT_EQ(r.errorCode, OK);
    EXPECT_TRUE(r.image->metadata()->cameraRecord.isDeveloped);
}

// The record behind a source is shared as constant; its markings are written
// while background estimates read it.
TEST(ImageReaderConcurrencyTest, MarkingsOfSharedMetadataRaceWithNoReader) {
    const auto metadata = std::make_shared<const ImageMetadata>();
    const ImageSource source(test::makeGradientImage(4, 4), metadata);
    std::atomic<bool> stop{false};
    std::atomic<int> seen{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i)
        readers.emplace_back([&] {
            while (!stop.load()) {
                const SarvikExifData& record = source.metadata()->cameraRecord;
                seen += static_cast<int>(record.isHDR) + static_cast<int>(record.isDeveloped);
            }
        });
    std::thread writer([&] {
        for (int k = 0; k < 1000; ++k) {
            source.setIsHDR(1.0f);
            metadata->cameraRecord.isDeveloped.store(k % 2 == 0);
        }
        metadata->cameraRecord.isDeveloped.store(true);
        stop = true;
    });
    writer.join();
    for (auto& t : readers) t.join();
    EXPECT_TRUE(metadata->cameraRecord.isHDR);
    EXPECT_TRUE(metadata->cameraRecord.isDeveloped);
}

// A host may let go of its pictures on other threads than the one that opened
// them, several at once: each end gives back what its open handed out, and
// nothing is left idle when the last one has gone.
TEST(ImageReaderConcurrencyTest, PicturesLetGoOnSeveralThreadsAtOnceLeaveNothingIdle) {
    constexpr int kPictures = 6;
    const test::Bytes jpeg = test::makeRgbJpeg(320, 240, 90);
    MemoryManager::instance()->releaseIdleBlocks();
    std::vector<std::shared_ptr<Image>> pictures;
    for (int i = 0; i < kPictures; ++i) {
        ImageResult opened = ImageReader::open(jpeg.data(), jpeg.size());
        ASSERT_TRUE(opened.image) << i;
        pictures.push_back(std::move(opened.image));
    }
    std::latch start(kPictures);
    std::vector<std::thread> threads;
    for (std::shared_ptr<Image>& picture : pictures)
        threads.emplace_back([held = std::move(picture), &start]() mutable {
            start.arrive_and_wait();
            held.reset();
        });
    for (auto& t : threads) t.join();
    const std::string status = MemoryManager::instance()->getStatus();
    EXPECT_NE(status.find("| 0bytes idle |"), std::string::npos) << status;
}
