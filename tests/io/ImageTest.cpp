/*
 * Checks the image handle that stands in front of a shared image source, and the small wrapper
 * that copies pixels out of it. Size, profile, metadata and detections are answered from the
 * source, while copying, resizing and regions produce buffers of their own. Where a test needs a
 * certain sky coverage or number of faces, a source with fixed detection results takes the place
 * of a real detector. Copies of a handle share the source and keep it alive.
 */
#include <gtest/gtest.h>

#include "common/ImageFixtures.h"
#include "common/TestUtil.h"
#include "io/Image.h"

using namespace vusk;

namespace {

// A source whose detections give chosen results, as a detector would.
class FixedDetectionSource : public ImageSource {
public:
    // Fills the base class members by hand and calls initDetection() last. By then the two values
    // that the overrides read are set, and virtual calls made from this constructor body reach the
    // overrides of this class.
    FixedDetectionSource(float skyCoverage, int faceCount) : coverage_(skyCoverage), faceCount_(faceCount) {
        imageData = test::makeGradientImage(8, 6);
        imageSize = {8, 6};
        profileType = TOLVA_RGB;
        imageMetadata = std::make_shared<ImageMetadata>();
        initDetection();
    }

protected:
    void initFacesFuture() override {
        // The count is copied into a local so that the task does not capture this; the shared
        // result may outlive the source.
        const int n = faceCount_;
        detection->faces =
            std::async(std::launch::deferred, [n] {
                // The landmarks are default-constructed, as the tests look only at how many there
                // are.
                return DetectedFaces(std::vector<FaceLandmarks>(static_cast<std::size_t>(n)), _Size<int>(8, 6));
            }).share();
    }
    void initSkyFuture() override {
        const float c = coverage_;
        // A deferred task starts no thread: it runs in the first caller that asks for the result.
        // share() then allows the result to be read repeatedly.
        detection->sky = std::async(std::launch::deferred, [c] {
                             SkyDetectionResult r;
                             r.coverage = c;
                             return r;
                         }).share();
    }

private:
    float coverage_;
    int faceCount_;
};

std::shared_ptr<const ImageSource> plainSource(int w = 12, int h = 7) {
    return std::make_shared<ImageSource>(test::makeGradientImage(w, h), std::make_shared<ImageMetadata>());
}

}  // namespace

TEST(ImageTest, EmptySourceIsRejected) {
    try {
        // The braces make the argument an expression. With parentheses the line would declare a
        // function, and no constructor would run.
        Image image(std::shared_ptr<const ImageSource>{});
        FAIL() << "constructed over an empty source";
    } catch (const VuskException& e) {
        EXPECT_STREQ(e.what(), "[BaseImage::BaseImage] invalid parameter _imageSource");
    }
}

TEST(ImageTest, SizeOperationsAgreeWithTheSource) {
    const auto source = plainSource(12, 7);
    const Image image(source);
    EXPECT_EQ(image.width(), 12);
    EXPECT_EQ(image.height(), 7);
    EXPECT_EQ(image.size(), source->size());
    EXPECT_EQ(image.rect(), _Rect<int>(0, 0, 12, 7));
    const IImage& asInterface = image;
    EXPECT_EQ(asInterface.rect(), _Rect<int>(0, 0, 12, 7));
    EXPECT_EQ(image.colorProfileType(), TOLVA_RGB);
    EXPECT_EQ(image.status(), FULL_LOADED);
    EXPECT_EQ(image.metadata(), source->metadata());
    EXPECT_EQ(image.fullMetadata(), source->metadata());
    EXPECT_EQ(image.distortionCorrectionType(), NO_DISTORTION_CORRECTION);
}

TEST(ImageTest, ImageDataOfTheWholeImageIsTheSourcesOwnBuffer) {
    const auto source = plainSource();
    const Image image(source);
    // With empty size and rectangle no pixels are copied, so the caller holds the source's own
    // buffer.
    EXPECT_EQ(image.imageData({}, {}, true), source->fullImage());
    // A region cannot be expressed by the source's buffer, so it comes back as a new one.
    const auto region = image.imageData({}, {2, 1, 4, 3}, true);
    ASSERT_TRUE(region);
    EXPECT_NE(region, source->fullImage());
}

TEST(ImageTest, CopyIsADistinctBufferWithEqualPixels) {
    const auto source = plainSource(12, 7);
    const Image image(source);
    const auto copy = image.copy({});
    ASSERT_TRUE(copy);
    // Unlike imageData, copy makes a new buffer even for the whole image.
    EXPECT_NE(copy.get(), source->getImageData().get());
    ASSERT_EQ(copy->size(), _Size<int>(12, 7));
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 12; ++x) EXPECT_EQ(copy->at(x, y), source->getImageData()->at(x, y));
    const auto part = image.copy({3, 2, 4, 2});
    ASSERT_TRUE(part);
    EXPECT_EQ(part->size(), _Size<int>(4, 2));
    // The origin of the part is the corner of the rectangle, so its pixel (0, 0) is (3, 2) in the
    // source.
    EXPECT_EQ(part->at(0, 0), source->getImageData()->at(3, 2));
}

TEST(ImageTest, ResizeScalesTheCurrentPixels) {
    const Image image(plainSource(12, 8));
    const auto half = image.resize({6, 4}, {}, true);
    ASSERT_TRUE(half);
    EXPECT_EQ(half->size(), _Size<int>(6, 4));
    // The rectangle spans columns 6 to 11 and rows 0 to 3, and is halved to 3 by 2. Its first
    // pixel therefore stands for source columns 6 and 7.
    const auto part = image.resize({3, 2}, {6, 0, 6, 4}, true);
    ASSERT_TRUE(part);
    EXPECT_EQ(part->size(), _Size<int>(3, 2));
    EXPECT_GT(part->at(0, 0).r, 0.055f) << "taken from the right half";
}

TEST(ImageTest, AffineCopyWarnsOnEveryUse) {
    const auto source = plainSource(8, 6);
    const Image image(source);
    auto destination = std::make_shared<_ImageData<PixelRGB<float>>>(_Size<int>(8, 6), TOLVA_RGB);
    AffineTransform identity;
    identity.makeIdentity();
    // The second pass shows that the warning is not limited to the first call.
    for (int i = 0; i < 2; ++i) {
        const std::string err = test::captureStderr([&] {
            image.copyAffineTransformedTo(destination, {0.0f, 0.0f, 8.0f, 6.0f}, identity, {});
        });
        EXPECT_EQ(err, "Bad vusk using #10\n");
    }
    // An identity transform leaves pixel (3, 2) in place; the tolerance allows for rounding while
    // resampling.
    EXPECT_NEAR(destination->at(3, 2).r, source->getImageData()->at(3, 2).r, 1e-4f);
    EXPECT_NEAR(destination->at(3, 2).g, source->getImageData()->at(3, 2).g, 1e-4f);
}

TEST(ImageTest, SkyThresholdIsStrictlyAboveFivePercent) {
    struct Case {
        float coverage;
        bool sky;
    };
    // 0.05 itself does not count as sky, while 0.0501 does.
    for (const Case& c : {Case{0.0f, false}, Case{0.05f, false}, Case{0.0501f, true}, Case{1.0f, true}}) {
        const Image image(std::make_shared<FixedDetectionSource>(c.coverage, 0));
        EXPECT_EQ(image.hasSky(), c.sky) << c.coverage;
        // The raw coverage stays available even when hasSky() answers false, as with 0.05.
        EXPECT_EQ(image.getSky().coverage, c.coverage);
    }
}

TEST(ImageTest, HasFacesWhenAtLeastOneWasFound) {
    EXPECT_FALSE(Image(std::make_shared<FixedDetectionSource>(0.0f, 0)).hasFaces());
    const Image withTwo(std::make_shared<FixedDetectionSource>(0.0f, 2));
    EXPECT_TRUE(withTwo.hasFaces());
    EXPECT_EQ(withTwo.getFaces().first.size(), 2u);
    // The plain source has no detector loaded.
    EXPECT_FALSE(Image(plainSource()).hasFaces());
    // Without a detector the coverage is 0, which is below the threshold.
    EXPECT_FALSE(Image(plainSource()).hasSky());
}

TEST(ImageTest, CopiedHandleOutlivesTheFirst) {
    auto first = std::make_unique<Image>(plainSource(5, 4));
    const Image second = *first;
    // The third handle begins with a 1 by 1 source, so the 5 by 4 size checked later can come only
    // from the assignment.
    auto third = Image(plainSource(1, 1));
    third = *first;
    // Destroying the first handle must leave the source alive, because the copies own it too.
    first.reset();
    EXPECT_EQ(second.size(), _Size<int>(5, 4));
    EXPECT_EQ(third.size(), _Size<int>(5, 4));
    EXPECT_TRUE(second.copy({}));
}

TEST(ImageTest, SetIsHdrReachesTheSharedMetadata) {
    const Image image(plainSource());
    // The image is const and still reaches the record, since it is shared with the source.
    image.setIsHDR(2.0f);
    EXPECT_TRUE(image.metadata()->cameraRecord.isHDR);
}

TEST(NpImageTest, CopyOwnsItsPixelsAndEmptyGivesNothing) {
    // Wrapping a null image is allowed, and copy() then returns null instead of throwing.
    NpImage empty(nullptr);
    EXPECT_EQ(empty.copy(), nullptr);

    auto image = std::make_shared<Image>(plainSource(3, 2));
    NpImage np(image);
    // The call goes through the base class reference, so it is the interface that is tested.
    PxImage& px = np;
    const auto copy = px.copy();
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->size(), _Size<int>(3, 2));
    // The write goes to the copy and the pixels are then fetched anew from the image, which must
    // not show the 9.
    copy->at(0, 0) = PixelRGB<float>(9.0f);
    EXPECT_NE(image->copy({})->at(0, 0), PixelRGB<float>(9.0f));
}
