/*
 * Opens DNG files made from a test photo with ImageSourceRaw and follows the picture from
 * thumbnail through quarter to full rendering while a load thread works. How far loading has come
 * when the constructor returns depends on the flags, the embedded preview and the machine's speed,
 * so the tests either accept more than one state or hold the load thread at a known point.
 * waitForFullRaw() ends the uncertainty and has to return after failures and cancellation too. Two
 * tests go through ImageReader as well and compare the fast path with the synchronous one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>

#include "common/DngWriter.h"
#include "common/TestUtil.h"
#include "frame/Settings.h"
#include "io/Image.h"
#include "io/JpegFixtures.h"
#include "raw/ImageSourceRaw.h"
#include "reader/ImageReader.h"

namespace vusk::test {
namespace {

TEST(ImageSourceRawRects, FullSizeRectanglesMapOntoTheImageHeld) {
    struct Case {
        _Rect<int> rect;
        bool roundSize;
        _Rect<int> expected;
    };
    // The image held is half the full size, so 201 x 99 becomes 100.5 x 49.5. That is 101 x 50
    // when sizes are rounded and 100 x 49 when they are cut; the origin is the same in both.
    const Case cases[] = {{{100, 50, 201, 99}, true, {50, 25, 101, 50}},
                          {{100, 50, 201, 99}, false, {50, 25, 100, 49}}};
    for (const Case& c : cases)
        EXPECT_EQ(scaleFullSizeRect(c.rect, {2000, 1500}, {4000, 3000}, c.roundSize), c.expected);
}

// Both files hold the same picture and differ only in the embedded preview, which decides whether
// there is a thumbnail to show before any rendering is done.
class ImageSourceRawTest : public testing::Test {
protected:
    void SetUp() override {
        VUSK_REQUIRE_TESTDATA(photo, "photos/oiio_tahoe-gps.jpg");
        picture = linearPhoto(photo.string(), 160);
        ASSERT_TRUE(picture);
        plain = (dir / "plain.dng").string();
        withPreview = (dir / "preview.dng").string();
        ASSERT_TRUE(writeDng(plain, *picture, DngOptions{}));
        DngOptions options;
        options.previewWidth = 80;
        ASSERT_TRUE(writeDng(withPreview, *picture, options));
    }
    TempDir dir;
    std::shared_ptr<ImageDataRGBf> picture;
    std::string plain, withPreview;
};

TEST_F(ImageSourceRawTest, TheThumbnailComesFirstAndTheListenersHearOfBothRenderings) {
    ImageSourceRaw source(withPreview, FAST_RAW_OPENING | THUMBNAIL_FIRST, nullptr);
    std::atomic<int> calls = 0;
    // Told from the load thread before the full rendering starts, so the
    // first notification sees the quarter image.
    _Size<int> firstSeen;
    auto provider = std::make_shared<Listener::Provider>([&]() -> Listener::Callback {
        return [&] {
            if (++calls == 1) firstSeen = source.getImageData()->size();
        };
    });
    source.setUpdateCallback(Listener(provider));
    // Registered while the thumbnail was shown: both notifications follow.
    const bool beforeQuarter = source.status() == THUMBNAIL;
    EXPECT_EQ(source.errorCode(), OK);
    // The checks below need the callbacks to have run: calls and firstSeen are written from the
    // load thread and count as final only after this wait.
    source.waitForFullRaw();
    EXPECT_EQ(source.status(), FULL_LOADED);
    EXPECT_EQ(source.errorCode(), OK);
    EXPECT_EQ(source.getImageData()->size(), source.size());
    if (beforeQuarter) {
        EXPECT_EQ(calls, 2);
        // A Bayer mosaic's quarter is its half-size rendering.
        EXPECT_EQ(firstSeen, (_Size<int>{source.size().width / 2, source.size().height / 2}));
    } else {
        // Loading had already moved past the thumbnail when the status was read, so the first
        // notification may have gone out before the listener was registered. Only the one for the
        // full image is certain.
        EXPECT_GE(calls, 1);
    }
    EXPECT_EQ(source.size(), (_Size<int>{picture->width(), picture->height()}));
}

TEST_F(ImageSourceRawTest, WithoutAPreviewTheConstructorWaitsForTheQuarter) {
    ImageSourceRaw source(plain, FAST_RAW_OPENING | THUMBNAIL_FIRST, nullptr);
    EXPECT_EQ(source.errorCode(), OK);
    const auto image = source.getImageData();
    ASSERT_TRUE(image);
    // Asks the image itself and not the source, whose status may move on at any moment. A fast
    // machine can have the full rendering ready by now, so either state is accepted.
    if (image->getLoadState() == QUARTER_LOADED)
        EXPECT_EQ(image->size(), (_Size<int>{source.size().width / 2, source.size().height / 2}));
    else
        EXPECT_EQ(image->getLoadState(), FULL_LOADED);
    // Smaller pictures map full-size rectangles onto themselves.
    const _Rect<int> full{0, 0, source.size().width, source.size().height};
    const _Rect<int> mapped = source.adjustRect(full);
    EXPECT_EQ(mapped.width, image->width());
    source.waitForFullRaw();
    EXPECT_EQ(source.adjustRect(full), full);
}

TEST_F(ImageSourceRawTest, WithoutThumbnailFirstTheConstructorReturnsTheFullImage) {
    // The file has a preview, yet without THUMBNAIL_FIRST the constructor must not stop at it.
    // There is deliberately no waitForFullRaw() before the checks.
    ImageSourceRaw source(withPreview, FAST_RAW_OPENING, nullptr);
    EXPECT_EQ(source.errorCode(), OK);
    EXPECT_EQ(source.status(), FULL_LOADED);
    ASSERT_TRUE(source.fullMetadata());
    EXPECT_TRUE(source.fullMetadata()->cameraRecord.isRaw);
    // Not asked to develop: the record says so, and develop() does it.
    EXPECT_FALSE(source.fullMetadata()->cameraRecord.isDeveloped);
}

TEST_F(ImageSourceRawTest, ACancelBeforeTheQuarterEndsCancelledAndReleasesEveryWaiter) {
    // The flag is set before loading begins, so the result does not depend on timing.
    auto cancel = std::make_shared<bool>(true);
    std::unique_ptr<ImageSourceRaw> source;
    const std::string log = captureLog(
        [&] { source = std::make_unique<ImageSourceRaw>(plain, FAST_RAW_OPENING | THUMBNAIL_FIRST, cancel); });
    EXPECT_NE(log.find("Fast raw opening canceled."), std::string::npos) << log;
    EXPECT_EQ(source->errorCode(), CANCELLED);
    EXPECT_EQ(source->status(), LOAD_ERROR);
    // This would hang if cancelling left a waiter blocked. The metadata object must exist even
    // though no image was made.
    source->waitForFullRaw();
    EXPECT_TRUE(source->fullMetadata());
}

// A quarter rendering that fails leaves the picture shown before (the
// thumbnail, or nothing) and the full rendering still follows.
TEST_F(ImageSourceRawTest, AFailedQuarterKeepsThePictureShownBefore) {
    for (const bool preview : {true, false}) {
        SCOPED_TRACE(preview ? "with a preview" : "without a preview");
        // With a thumbnail the constructor returns at once: the full stage
        // is held until the test has looked at what is shown.
        std::promise<void> fullReached, release;
        std::shared_future<void> released = release.get_future().share();
        // Runs on the load side before each rendering. Throwing stands for a quarter rendering
        // that fails, and blocking on the full one freezes the source between the two.
        const auto beforeStage = [&, preview, released](ImageLoadState stage) {
            if (stage == QUARTER_LOADED) throw std::runtime_error("quarter");
            // Without a preview the constructor itself waits for the full image, and nobody would
            // release the hold, so it must not block here.
            if (!preview) return;
            fullReached.set_value();
            // Bounded, so a constructor that waits for the full image fails the test instead of hanging it.
            released.wait_for(std::chrono::seconds(30));
        };
        std::unique_ptr<ImageSourceRaw> source;
        const std::string log = captureLog([&] {
            source = std::make_unique<ImageSourceRaw>(preview ? withPreview : plain, FAST_RAW_OPENING | THUMBNAIL_FIRST,
                                                      nullptr, beforeStage);
            if (preview) {
                // Once the full stage is reached the failed quarter has been dealt with, so the
                // thumbnail and the OK seen next are the state after that failure.
                fullReached.get_future().wait();
                EXPECT_EQ(source->status(), THUMBNAIL);
                EXPECT_EQ(source->errorCode(), OK);
                // Has to come before waitForFullRaw(), which would otherwise sit out the 30
                // seconds.
                release.set_value();
            }
            source->waitForFullRaw();
        });
        // The logged width is half the full one, which shows that it was the quarter rendering
        // that failed.
        EXPECT_NE(log.find("Cannot render raw image with size: " + std::to_string(source->size().width / 2) + "x"),
                  std::string::npos)
            << log;
        EXPECT_EQ(source->status(), FULL_LOADED);
        EXPECT_EQ(source->errorCode(), OK);
    }
}

TEST_F(ImageSourceRawTest, AFileLibRawCannotOpenIsAnUnknownError) {
    const std::string path = (dir / "broken.cr2").string();
    {
        // The inner block closes the stream, so the text is on disk before the source opens the
        // file.
        std::ofstream out(path, std::ios::binary);
        out << "not a raw file at all";
    }
    ImageSourceRaw source(path, FAST_RAW_OPENING | THUMBNAIL_FIRST, nullptr);
    EXPECT_EQ(source.errorCode(), UNKNOWN_ERROR);
    EXPECT_EQ(source.status(), LOAD_ERROR);
    source.waitForFullRaw();
    EXPECT_TRUE(source.fullMetadata());
}

TEST_F(ImageSourceRawTest, TheReaderTakesTheFastPathUnlessTheSettingTurnsItOff) {
    const ImageResult fast = ImageReader::instance().open(plain, {}, FAST_RAW_OPENING | THUMBNAIL_FIRST, nullptr);
    ASSERT_EQ(fast.errorCode, OK);
    ASSERT_TRUE(fast.image);
    // Nothing has waited for the full rendering here, so the image must report the full size
    // whatever stage it holds.
    EXPECT_EQ(fast.image->size(), (_Size<int>{picture->width(), picture->height()}));

    settingsStore().setSetting("RAW.fastOpening", false, true);
    const ImageResult slow = ImageReader::instance().open(plain, {}, FAST_RAW_OPENING | THUMBNAIL_FIRST, nullptr);
    // The setting is shared by the whole process. It is put back before the assertions, because a
    // failing ASSERT leaves the test at once and would keep the fast path off for later tests.
    settingsStore().setSetting("RAW.fastOpening", true, true);
    ASSERT_EQ(slow.errorCode, OK);
    ASSERT_TRUE(slow.image);
    EXPECT_EQ(slow.image->status(), FULL_LOADED);
}

// LibRaw refuses a mosaic under 22 sites a side; the fast road opens it
// from our decoder's data as the synchronous road does, not as a rendered
// file, and sends what neither can take to the DNG reader.
TEST_F(ImageSourceRawTest, ASmallMosaicLoadsOnTheRawRoadOnBothPaths) {
    const std::string small = (dir / "small.dng").string();
    // Both sides are below the 22 sites LibRaw asks for, and both are odd.
    ImageDataRGBf corner({17, 13}, LINEAR_SRGB);
    for (int y = 0; y < corner.height(); ++y)
        for (int x = 0; x < corner.width(); ++x) corner.at(x, y) = picture->at(x + 40, y + 40);
    DngOptions options;
    options.orientation = 6;
    ASSERT_TRUE(writeDng(small, corner, options));
    const ImageResult slow = ImageReader::instance().open(small, {}, NO_OPEN_FLAGS, nullptr);
    ASSERT_EQ(slow.errorCode, OK);
    ASSERT_TRUE(slow.image);
    // Orientation 6 stores the mosaic 13 wide and 17 high, but the size reported is that of the
    // upright picture.
    EXPECT_EQ(slow.image->size(), (_Size<int>{17, 13}));
    EXPECT_TRUE(slow.image->metadata()->cameraRecord.isRaw);
    EXPECT_FALSE(slow.image->metadata()->cameraRecord.isRenderedDng);
    // The synchronous result serves as the reference for both flag combinations below.
    const auto expected = slow.image->imageData({}, {}, false);
    for (ImageReaderOpenFlag flags : {FAST_RAW_OPENING, FAST_RAW_OPENING | THUMBNAIL_FIRST}) {
        ImageSourceRaw source(small, flags, nullptr);
        source.waitForFullRaw();
        EXPECT_EQ(source.errorCode(), OK);
        ASSERT_EQ(source.status(), FULL_LOADED);
        EXPECT_EQ(source.size(), (_Size<int>{17, 13}));
        ASSERT_TRUE(source.fullMetadata());
        EXPECT_TRUE(source.fullMetadata()->cameraRecord.isRaw);
        const auto image = source.getImageData();
        ASSERT_TRUE(image);
        // Must hold before the loop, which uses the coordinates of one image to index the other.
        ASSERT_EQ(image->size(), expected->size());
        float largest = 0.0f;
        for (int y = 0; y < image->height(); ++y)
            for (int x = 0; x < image->width(); ++x) {
                const PixelRGB<float>& p = image->at(x, y);
                const PixelRGB<float>& q = expected->at(x, y);
                largest = std::max({largest, std::fabs(p.r - q.r), std::fabs(p.g - q.g), std::fabs(p.b - q.b)});
            }
        // Exactly zero, with no tolerance: both paths have to arrive at the same pixel values, not
        // merely at similar ones.
        EXPECT_EQ(largest, 0.0f);
    }
    // Without a camera profile the DNG reader renders it (or says why not).
    DngOptions noProfile;
    // With no matrix the decoder's road is closed as well as LibRaw's. This file is expected to
    // end in an error, and the wait must still return.
    noProfile.colorMatrix.reset();
    ASSERT_TRUE(writeDng(small, corner, noProfile));
    ImageSourceRaw rendered(small, FAST_RAW_OPENING, nullptr);
    rendered.waitForFullRaw();
    EXPECT_NE(rendered.errorCode(), OK);
    EXPECT_EQ(rendered.status(), LOAD_ERROR);
}

}  // namespace
}  // namespace vusk::test
