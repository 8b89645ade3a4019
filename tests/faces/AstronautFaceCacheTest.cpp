// The face detection cache on a real portrait, with the 68-point predictor.
#include <gtest/gtest.h>

#include "common/FaceModel.h"
#include "common/TestUtil.h"
#include "faces/FaceDetectionCache.h"
#include "faces/FaceModels.h"
#include "io/Image.h"
#include "reader/ImageReader.h"

using namespace vusk;

TEST(AstronautFaceCacheTest, TheFaceMaskCoversTheLandmarksAndTheSkinMaskSparesTheEyes) {
    VUSK_REQUIRE_TESTDATA(path, "photos/skimage_astronaut.png");
    VUSK_REQUIRE_FACE_MODEL(model);
    loadFaceLandmarksModel(model.string());
    const ImageResult opened = ImageReader::instance().open(path.string(), {0, 0}, NO_OPEN_FLAGS, nullptr);
    ASSERT_TRUE(opened.image);
    const std::shared_ptr<const _ImageData<PixelRGB<float>>> photo = opened.image->copy({});
    testing::internal::CaptureStdout();
    const auto result = detectFacesCached(photo);
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(result);
    ASSERT_EQ(result->faceMask->size(), photo->size());
    ASSERT_EQ(result->skinMask->size(), photo->size());
    // The grey detection at 800 pixels also reports false faces lower in the
    // picture; the face is the one with its eyes in the upper half.
    const FaceRecord* face = nullptr;
    for (const FaceRecord& f : result->faces)
        if (meanPoint(f.landmarks, 36, 48).y < photo->height() / 2) face = &f;
    ASSERT_NE(face, nullptr);
    EXPECT_GT(result->faceMask->at(face->landmarks[30].x, face->landmarks[30].y), 0.99f) << "the nose tip";
    int inside = 0;
    for (const _Point<int>& p : face->landmarks)
        if (p.x >= 0 && p.y >= 0 && p.x < photo->width() && p.y < photo->height() &&
            result->faceMask->at(p.x, p.y) > 0.3f)
            ++inside;
    EXPECT_GE(inside, 60) << "the face mask covers the landmarks";
    for (int k = 0; k < 2; ++k) {
        const _Point<int> eye = meanPoint(face->landmarks, 36 + 6 * k, 42 + 6 * k);
        EXPECT_LT(result->skinMask->at(eye.x, eye.y), 0.02f) << "eye " << k;
    }
    // The second request is a hit: the same result.
    EXPECT_EQ(detectFacesCached(photo).get(), result.get());
}
