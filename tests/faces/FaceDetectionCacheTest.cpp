// The face detection cache, with a counting detector in place of the real one.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <stdexcept>
#include <vector>

#include "common/FaceTemplate.h"
#include "faces/FaceDetectionCache.h"

using namespace vusk;

namespace {

using RgbImage = _ImageData<PixelRGB<float>>;

// A small image no other test builds: its pixels derive from seed.
std::shared_ptr<RgbImage> imageOf(unsigned seed, _Size<int> size = {64, 48}) {
    auto image = std::make_shared<RgbImage>(size, TOLVA_RGB);
    // Unsigned arithmetic wraps instead of overflowing, and the odd multiplier gives different
    // seeds different start states, so the pixels are repeatable per seed.
    unsigned state = seed * 2654435761u + 12345u;
    for (unsigned long long i = 0; i < image->area(); ++i) {
        state = state * 1664525u + 1013904223u;
        // The shift leaves 24 bits, which a float holds exactly, so dividing by 2^24 keeps v in
        // [0, 1) with no rounding up to 1.
        const float v = static_cast<float>(state >> 8) / 16777216.0f;
        image->data()[i] = {v, 0.5f * v, 1.0f - v};
    }
    return image;
}

std::shared_ptr<RgbImage> flatImage(_Size<int> size, float value) {
    return std::make_shared<RgbImage>(size, PixelRGB<float>{value, value, value}, TOLVA_RGB);
}

// Counts its calls and finds the faces it was given, in the image's size.
struct CountingDetector {
    std::vector<FaceLandmarks> faces;
    // The count sits behind a shared pointer because detector() hands out copies: each function
    // object made from one CountingDetector adds to the same number.
    std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
    FaceLandmarksDetector detector() const {
        // Both members are captured by value, so a detector stays usable after the struct that
        // made it is gone.
        return [found = faces, calls = calls](std::shared_ptr<const RgbImage>, int) {
            ++*calls;
            return found;
        };
    }
};

// The cache is one instance for the whole process, so an image reused by another test would be a
// hit there and upset its call count. A seed that grows with each call, 1001 first, keeps the
// tests apart.
unsigned nextSeed() {
    static unsigned seed = 1000;
    return ++seed;
}

}  // namespace

TEST(FaceDetectionCacheTest, OneImageDetectsOnceAndSharesTheResult) {
    CountingDetector counting{{test::templateFace(32, 20, 30)}};
    const auto image = imageOf(nextSeed());
    const auto first = detectFacesCached(image, counting.detector());
    const auto second = detectFacesCached(image, counting.detector());
    EXPECT_EQ(*counting.calls, 1);
    // Equal addresses show that both callers hold one result object, not two equal ones.
    EXPECT_EQ(first.get(), second.get());
    ASSERT_EQ(first->faces.size(), 1u);
    EXPECT_EQ(first->faceMask->size(), image->size());
    EXPECT_EQ(first->skinMask->size(), image->size());
    // An equal copy of the pixels is a hit too.
    auto copy = std::make_shared<RgbImage>(*image);
    // The copy lives at another address, so the hit has to come from the content of the image and
    // not from its pointer.
    EXPECT_EQ(detectFacesCached(copy, counting.detector()).get(), first.get());
    const std::vector<std::string> keys = FaceDetectionCache::instance().keys();
    EXPECT_EQ(keys.size(), std::set<std::string>(keys.begin(), keys.end()).size()) << "keys are unique";
}

// Entries leave in the order they were inserted. The first image is inserted, hit once, and
// followed by 16 new ones, which makes 17 detections; asking for the first again then detects an
// 18th time, because the hit did not move it back in the queue.
TEST(FaceDetectionCacheTest, TheSeventeenthImageEvictsTheFirstEvenAfterAHit) {
    CountingDetector counting;
    const auto first = imageOf(nextSeed());
    detectFacesCached(first, counting.detector());
    detectFacesCached(first, counting.detector());
    ASSERT_EQ(*counting.calls, 1);
    for (int i = 0; i < 16; ++i) detectFacesCached(imageOf(nextSeed()), counting.detector());
    EXPECT_EQ(*counting.calls, 17);
    EXPECT_EQ(FaceDetectionCache::instance().keys().size(), FaceDetectionCache::kCapacity);
    detectFacesCached(first, counting.detector());
    EXPECT_EQ(*counting.calls, 18) << "a hit does not keep an entry young";
}

TEST(FaceDetectionCacheTest, ImagesOfOtherSizesGetMasksOfTheirOwnSize) {
    // Flat images whose default thumbnails (120 x 36) hold the same bytes.
    CountingDetector counting;
    // The seed shifts the grey level a little, 0.124001 for seed 1001, so a repeated run in the
    // same process does not meet its own earlier entries.
    const float value = 0.123f + static_cast<float>(nextSeed()) * 1e-6f;
    // Both sizes have the ratio 10:3 and a single colour, so nothing but the size tells the images
    // apart. Were it left out of the key, the large image would get the 1000 x 300 masks.
    const auto small = detectFacesCached(flatImage({1000, 300}, value), counting.detector());
    const auto large = detectFacesCached(flatImage({4000, 1200}, value), counting.detector());
    EXPECT_EQ(*counting.calls, 2);
    EXPECT_EQ(small->faceMask->size(), (_Size<int>{1000, 300}));
    EXPECT_EQ(large->faceMask->size(), (_Size<int>{4000, 1200}));
    EXPECT_EQ(large->skinMask->size(), (_Size<int>{4000, 1200}));
    // These two have the same area and the same bytes, so the key has to hold width and height in
    // order, not just the pixel count.
    EXPECT_NE(faceDetectionKey(*flatImage({60, 40}, value)), faceDetectionKey(*flatImage({40, 60}, value)));
    EXPECT_EQ(faceDetectionKey(*flatImage({60, 40}, value)).size(), 64u);
}

TEST(FaceDetectionCacheTest, AFailedDetectionIsNotKept) {
    std::atomic<int> calls{0};
    const FaceLandmarksDetector failingOnce = [&](std::shared_ptr<const RgbImage>, int) {
        if (++calls == 1) throw std::runtime_error("detector failed");
        return std::vector<FaceLandmarks>{};
    };
    const auto image = imageOf(nextSeed());
    EXPECT_THROW(detectFacesCached(image, failingOnce), std::runtime_error);
    const auto again = detectFacesCached(image, failingOnce);
    EXPECT_EQ(calls, 2) << "computed afresh, not a broken promise";
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->faces.empty());
    // The empty result of the second detection is a success and is kept: the third request returns
    // the same object.
    EXPECT_EQ(detectFacesCached(image, failingOnce).get(), again.get());
}

TEST(FaceDetectionCacheTest, NoImageOrNoFacesGiveZeroMasks) {
    CountingDetector counting;
    // Without an image the detector is not run, yet the result and both masks are non-null, so a
    // caller can read them without a check of its own.
    const auto none = detectFacesCached(nullptr, counting.detector());
    ASSERT_TRUE(none && none->faceMask && none->skinMask);
    EXPECT_EQ(none->faceMask->area(), 0u);
    EXPECT_EQ(*counting.calls, 0);
    const auto image = imageOf(nextSeed());
    const auto empty = detectFacesCached(image, counting.detector());
    EXPECT_TRUE(empty->faces.empty());
    // The maximum is read through the returned pointer, which needs at least one pixel; these
    // masks belong to the 64 x 48 image, not to the null one above.
    for (const auto& mask : {empty->faceMask, empty->skinMask})
        EXPECT_EQ(*std::max_element(mask->data(), mask->data() + mask->area()), 0.0f);
    // Finding no face is an answer worth keeping, so the second request does not detect again.
    EXPECT_EQ(detectFacesCached(image, counting.detector()).get(), empty.get());
    EXPECT_EQ(*counting.calls, 1);
}
