/*
 * Checks image sources over pixels in memory and over a swap file on disk. The tests cover
 * construction errors, resampling, face and sky detection on request, the choice of distortion
 * correction, and what destruction does with a failed estimate. Metadata is held by shared
 * pointer, so a change made through a source is seen by other holders of the record. Detection
 * results travel with assignment, while work not yet run must not depend on the source it was
 * assigned from. Gradient images let a pixel value tell which part of the image was sampled.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "common/ImageFixtures.h"
#include "common/TestUtil.h"
#include "core/ImageProcessingStatus.h"
#include "io/ImageSource.h"

using namespace vusk;

namespace {

// Each call builds a new metadata record, so sources made here do not affect one another through
// it.
std::shared_ptr<ImageSource> makeSource(int w = 16, int h = 8) {
    return std::make_shared<ImageSource>(test::makeGradientImage(w, h), std::make_shared<ImageMetadata>());
}

// The sizes are compared first because the loops index b with the bounds of a. Pixels must match
// exactly, which suits plain copies but not resampled images.
bool samePixels(const _ImageData<PixelRGB<float>>& a, const _ImageData<PixelRGB<float>>& b) {
    if (a.size() != b.size()) return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (!(a.at(x, y) == b.at(x, y))) return false;
    return true;
}

}  // namespace

TEST(ImageSourceTest, NullArgumentsThrowWithTheirDetail) {
    const auto image = test::makeGradientImage(2, 2);
    const auto meta = std::make_shared<ImageMetadata>();
    const std::string prefix = "std::exception: Unknown exception: ImageSourceException: ";
    struct Case {
        bool withImage, withMeta;
        std::string detail;
    };
    // These are the three combinations with something missing. When both arguments are null the
    // detail names both, so the constructor may not stop at the first one it finds.
    for (const Case& c : {Case{false, true, "imageData nullptr"}, Case{true, false, "metadata nullptr"},
                          Case{false, false, "imageData nullptr and metadata nullptr"}}) {
        try {
            ImageSource source(c.withImage ? image : nullptr, c.withMeta ? meta : nullptr);
            ADD_FAILURE() << "no exception for " << c.detail;
        } catch (const ImageSource::ImageSourceException& e) {
            EXPECT_EQ(std::string(e.what()), prefix + c.detail);
            // A copy carries the same text.
            const ImageSource::ImageSourceException copy = e;
            EXPECT_STREQ(copy.what(), e.what());
        }
    }
}

TEST(ImageSourceTest, FinishedSourceReportsItsImageAndNeverChanges) {
    const auto image = test::makeGradientImage(16, 8, ADOBE_RGB_1998);
    const auto meta = std::make_shared<ImageMetadata>();
    const ImageSource source(image, meta);
    EXPECT_EQ(source.size(), _Size<int>(16, 8));
    EXPECT_EQ(source.colorProfileType(), ADOBE_RGB_1998);
    EXPECT_EQ(source.status(), FULL_LOADED);
    EXPECT_EQ(source.metadata(), meta);
    EXPECT_EQ(source.fullMetadata(), meta);
    EXPECT_EQ(source.getImageData(), image);
    EXPECT_EQ(source.fullImage(), image);
    // Neither an empty rectangle nor one outside the image is clipped: (-4, 100, 7, 1) comes back
    // as it is, although the image is 16 by 8.
    for (const _Rect<int>& r : {_Rect<int>(), _Rect<int>(3, 2, 5, 4), _Rect<int>(-4, 100, 7, 1)})
        EXPECT_EQ(source.adjustRect(r), r);

    bool called = false;
    // The provider records that it was asked for a callback, so the test fails if a finished
    // source does as much as look one up.
    auto provider = std::make_shared<Listener::Provider>([&]() -> Listener::Callback {
        called = true;
        return nullptr;
    });
    source.setUpdateCallback(Listener(provider));
    // This has to return by itself, since no other thread is there to complete the load.
    source.waitForFullRaw();
    EXPECT_FALSE(called);
}

TEST(ImageSourceTest, CreateImageWithTheEmptySizeCopiesTheWholeImage) {
    const auto image = test::makeGradientImage(16, 8);
    const ImageSource source(image, std::make_shared<ImageMetadata>());
    // With an empty target size the rectangle is not applied: (2, 2, 4, 4) still gives the full 16
    // by 8 pixels.
    for (const _Rect<int>& r : {_Rect<int>(), _Rect<int>(0, 0, 16, 8), _Rect<int>(2, 2, 4, 4)}) {
        const auto copy = source.createImage({}, r, true);
        ASSERT_TRUE(copy);
        // The copy must have its own buffer, so that a caller can change it without touching the
        // source.
        EXPECT_NE(copy.get(), image.get());
        EXPECT_TRUE(samePixels(*copy, *image));
    }
}

TEST(ImageSourceTest, CreateImageResamplesTheRectangleToAnotherSize) {
    const auto image = test::makeGradientImage(16, 8);
    const ImageSource source(image, std::make_shared<ImageMetadata>());
    // The whole image by its own rectangle, at half size.
    const auto half = source.createImage({8, 4}, {0, 0, 16, 8}, true);
    ASSERT_TRUE(half);
    EXPECT_EQ(half->size(), _Size<int>(8, 4));
    EXPECT_EQ(half->colorProfileType(), TOLVA_RGB);
    // Red grows with x. At half size, column 0 stands for source columns 0 and 1, and column 7 for
    // columns 14 and 15, hence a low bound at one end and a high one at the other.
    EXPECT_LT(half->at(0, 0).r, 0.03f);
    EXPECT_GT(half->at(7, 0).r, 0.12f);
    // The right half only: its left column starts near x = 8.
    const auto right = source.createImage({4, 4}, {8, 0, 8, 8}, true);
    ASSERT_TRUE(right);
    EXPECT_EQ(right->size(), _Size<int>(4, 4));
    // Sampling from the left edge instead would give a value close to that of column 0 and fail
    // this bound.
    EXPECT_GT(right->at(0, 0).r, 0.075f);
}

TEST(ImageSourceTest, NothingFoundWhileNoDetectorIsLoaded) {
    const auto source = makeSource(16, 8);
    const DetectedFaces faces = source->getFaces();
    EXPECT_TRUE(faces.first.empty());
    // The size is that of the analysed image and is filled in even when the list of faces is
    // empty.
    EXPECT_EQ(faces.second, _Size<int>(16, 8));
    const SkyDetectionResult sky = source->getSky();
    // Without a detector the sky result keeps a null mask, so callers have to check it before use.
    EXPECT_EQ(sky.mask, nullptr);
    EXPECT_EQ(sky.coverage, 0.0f);
    EXPECT_EQ(sky.firstRow, 0);
    EXPECT_EQ(sky.lastRow, 0);
}

TEST(ImageSourceTest, SetIsHdrMarksTheSharedMetadataWhateverTheValue) {
    const auto meta = std::make_shared<ImageMetadata>();
    // The source is const, yet setIsHDR changes the record, because the source reaches it through
    // a shared pointer.
    const ImageSource source(test::makeGradientImage(2, 2), meta);
    EXPECT_FALSE(meta->cameraRecord.isHDR);
    // The argument is zero on purpose: the call alone sets the flag, and its value does not clear
    // it.
    source.setIsHDR(0.0f);
    EXPECT_TRUE(meta->cameraRecord.isHDR);
    EXPECT_TRUE(source.metadata()->cameraRecord.isHDR);
}

TEST(ImageSourceTest, AssignmentSharesTheDetectionResults) {
    const auto first = makeSource(16, 8);
    ImageSource second(test::makeGradientImage(4, 4), std::make_shared<ImageMetadata>());
    // The target had its own 4 by 4 image. Reading 16 by 8 afterwards shows that image and
    // detection state were both replaced.
    second = *first;
    EXPECT_EQ(second.size(), _Size<int>(16, 8));
    EXPECT_EQ(second.getImageData(), first->getImageData());
    EXPECT_EQ(second.getFaces().second, _Size<int>(16, 8));
}

// The detections not yet run belong to the assigned source: they must not
// reach back into the one it was assigned from, which may be gone (ASan).
TEST(ImageSourceTest, AssignedSourceDetectsAfterTheOtherIsGone) {
    auto first = makeSource(16, 8);
    ImageSource second(test::makeGradientImage(4, 4), std::make_shared<ImageMetadata>());
    // No detection has run yet at this point, so the assigned source has to start both by itself
    // after the first is destroyed.
    second = *first;
    first.reset();
    EXPECT_EQ(second.getFaces().second, _Size<int>(16, 8));
    EXPECT_EQ(second.getSky().mask, nullptr);

    // Results already computed travel with the assignment.
    auto third = makeSource(6, 3);
    // Asking for the faces before the assignment makes the result exist already; the 6 by 3 size
    // must then survive the end of the third source.
    const DetectedFaces computed = third->getFaces();
    ImageSource fourth(test::makeGradientImage(4, 4), std::make_shared<ImageMetadata>());
    fourth = *third;
    third.reset();
    EXPECT_EQ(fourth.getFaces().second, computed.second);
}

TEST(ImageSourceTest, SwapFileIsReadOnceAndKept) {
    test::TempDir dir;
    const auto image = test::makeGradientImage(5, 3);
    const std::string path = (dir / "pixels.swap").string();
    test::writeRawPixels(path, *image, image->sizeInBytes());

    const test::SwapFileSource source(path, {5, 3});
    const auto read = source.getImageData();
    ASSERT_TRUE(read);
    EXPECT_TRUE(samePixels(*read, *image));
    // No profile was passed to the constructor, and the pixels are then labelled LINEAR_SRGB.
    EXPECT_EQ(read->colorProfileType(), LINEAR_SRGB);
    EXPECT_EQ(read->getLoadState(), FULL_LOADED);
    // The same pointer on the second call shows that the image was kept and not read again.
    EXPECT_EQ(source.getImageData(), read);
}

TEST(ImageSourceTest, SwapFileCopiesAreNotKept) {
    test::TempDir dir;
    const auto image = test::makeGradientImage(6, 4);
    const std::string path = (dir / "pixels.swap").string();
    test::writeRawPixels(path, *image, image->sizeInBytes());
    const test::SwapFileSource source(path, {6, 4});
    const auto full = source.fullImage();
    ASSERT_TRUE(full);
    EXPECT_TRUE(samePixels(*full, *image));
    // The first image is still held by full, so its address cannot be reused and unequal pointers
    // really mean two buffers.
    EXPECT_NE(source.fullImage(), full) << "each request reads the file anew";
    // The empty rectangle stands for the whole image, here reduced from 6 by 4 to 3 by 2.
    const auto small = source.createImage({3, 2}, {}, true);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->size(), _Size<int>(3, 2));
}

TEST(ImageSourceTest, MissingOrShortSwapFileGivesZerosMarkedAsLoadError) {
    test::TempDir dir;
    const auto image = test::makeGradientImage(4, 4);
    const std::string shortPath = (dir / "short.swap").string();
    // Half the rows only.
    test::writeRawPixels(shortPath, *image, image->sizeInBytes() / 2);
    // This path is not created, so the source has to cope with a file that cannot be opened.
    const std::string missingPath = (dir / "missing.swap").string();

    for (const std::string& path : {shortPath, missingPath}) {
        const test::SwapFileSource source(path, {4, 4});
        std::shared_ptr<const _ImageData<PixelRGB<float>>> read;
        // The file is read on this call, so its message appears here and the capture has to
        // enclose it.
        const std::string err = test::captureStderr([&] { read = source.getImageData(); });
        // A failed read still gives an image of the requested size. Callers must look at the load
        // state, as a null check would not reveal the failure.
        ASSERT_TRUE(read);
        EXPECT_EQ(read->getLoadState(), LOAD_ERROR) << path;
        EXPECT_NE(err.find("swap file"), std::string::npos) << err;
        // Half of four rows is two, so rows 0 and 1 of the short file keep their pixels and rows 2
        // and 3 are default pixels. For the missing file this holds from row 0 on.
        const int firstMissingRow = path == shortPath ? 2 : 0;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                const PixelRGB<float> expected = y < firstMissingRow ? image->at(x, y) : PixelRGB<float>();
                EXPECT_EQ(read->at(x, y), expected) << path << " at " << x << "," << y;
            }
    }
}

namespace {

using Distortion = LensCorrectionData::AutoDetected::distortion_t;

// Returns the interface type that the lens record stores. The work may throw, which is how the
// tests below produce cancelled and failed estimates.
std::shared_ptr<IFuture<Distortion>> estimateOf(std::function<Distortion()> work) {
    return startAsync(std::move(work));
}

}  // namespace

// A lens profile takes precedence over an estimate, and an estimate counts only when it is large
// enough. An estimate that was never started, was cancelled or failed gives no correction, and its
// exception must not reach the caller.
TEST(ImageSourceTest, DistortionCorrectionTypeFromTheLensRecord) {
    struct Case {
        const char* name;
        std::shared_ptr<IFuture<Distortion>> estimate;
        bool withProfile;
        DistortionCorrectionType expected;
    };
    const Case cases[] = {
        {"nothing", nullptr, false, NO_DISTORTION_CORRECTION},
        {"significant estimate", estimateOf([] {
             // 0.02 exceeds the threshold of 0.01, so the estimate is used.
             return Distortion{0.02f, 1.0f};
         }),
         false, AUTO_DISTORTION_CORRECTION},
        {"estimate at the threshold", estimateOf([] {
             // Exactly 0.01 does not count; the comparison is strict.
             return Distortion{0.01f, 1.0f};
         }),
         false, NO_DISTORTION_CORRECTION},
        {"lens profile wins", estimateOf([] {
             // This estimate would be significant by itself, so the case shows that the profile is
             // preferred and not merely a fallback.
             return Distortion{0.5f, 1.0f};
         }),
         true, LENS_PROFILE_DISTORTION_CORRECTION},
        {"estimate never started", std::make_shared<Future<Distortion>>(), false, NO_DISTORTION_CORRECTION},
        {"cancelled estimate", estimateOf([]() -> Distortion { throw ImageProcessingStatus::cancelException{}; }),
         false, NO_DISTORTION_CORRECTION},
        {"failed estimate", estimateOf([]() -> Distortion { throw std::runtime_error("no reference"); }), false,
         NO_DISTORTION_CORRECTION},
    };
    for (const Case& c : cases) {
        auto meta = std::make_shared<ImageMetadata>();
        meta->cameraRecord.lensCorrection.autoDetected.distortion = c.estimate;
        // The lens model's type belongs to the lens-profile code; only its
        // presence matters here, so a handle that points at a placeholder will do.
        if (c.withProfile)
            meta->cameraRecord.lensCorrection.lensMapper =
                std::shared_ptr<LensCorrection>(meta, reinterpret_cast<LensCorrection*>(meta.get()));
        {
            // The inner block destroys the source before the placeholder handle is reset, so the
            // source sees the same record throughout its life.
            const ImageSource source(test::makeGradientImage(2, 2), meta);
            EXPECT_EQ(source.distortionCorrectionType(), c.expected) << c.name;
        }
        // The placeholder handle owns the record; break the cycle.
        meta->cameraRecord.lensCorrection.lensMapper.reset();
    }
}

// The destructor collects the estimate's outcome and tells three kinds of failure apart:
// cancellation, a standard exception, whose text is logged, and anything else, such as a thrown
// int. Destructors are noexcept by default, so an exception that escaped would end the process.
TEST(ImageSourceTest, DestructorLogsFailedEstimatesAndDoesNotThrow) {
    struct Case {
        std::function<Distortion()> work;
        std::string line;
    };
    const Case cases[] = {
        {[]() -> Distortion { throw ImageProcessingStatus::cancelException{}; },
         "ImageSource processing canceled by the user"},
        {[]() -> Distortion { throw std::runtime_error("boom"); }, "ImageSource processing exception: boom"},
        {[]() -> Distortion { throw 42; }, "ImageSource proceed exception"},
    };
    for (const Case& c : cases) {
        auto meta = std::make_shared<ImageMetadata>();
        meta->cameraRecord.lensCorrection.autoDetected.distortion = estimateOf(c.work);
        // Held by unique_ptr so that destruction can be triggered inside the capture below.
        auto source = std::make_unique<ImageSource>(test::makeGradientImage(2, 2), meta);
        const std::string err = test::captureStderr([&] { source.reset(); });
        // A substring search leaves room for other text around the expected line.
        EXPECT_NE(err.find(c.line), std::string::npos) << err;
    }
}
