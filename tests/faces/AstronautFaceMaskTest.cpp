// The face mask on a real portrait, from landmarks of the 68-point predictor.
#include <gtest/gtest.h>

#include <vector>

#include "common/FaceModel.h"
#include "common/TestUtil.h"
#include "faces/FaceDetection.h"
#include "faces/FaceMasks.h"
#include "faces/FaceModels.h"
#include "faces/FaceRecord.h"
#include "io/Image.h"
#include "reader/ImageReader.h"

using namespace vusk;

TEST(AstronautFaceMaskTest, TheMaskCoversTheFaceAndNothingFarFromIt) {
    VUSK_REQUIRE_TESTDATA(path, "photos/skimage_astronaut.png");
    VUSK_REQUIRE_FACE_MODEL(model);
    loadFaceLandmarksModel(model.string());
    const ImageResult opened = ImageReader::instance().open(path.string(), {0, 0}, NO_OPEN_FLAGS, nullptr);
    ASSERT_TRUE(opened.image);
    const auto photo = opened.image->copy({});
    const int w = photo->width(), h = photo->height();
    const std::vector<FaceLandmarks> found = detectFaceLandmarks(photo);
    ASSERT_EQ(found.size(), 1u) << "one face on the portrait";
    const FaceLandmarks& face = found[0];

    const auto mask = createFacesMask({face}, {w, h});
    ASSERT_EQ(mask->size(), (_Size<int>{w, h}));
    const FaceRecord record(face);
    const _Rect<int>& r = record.faceRect;
    // The nose tip, the eyes and the middle of the forehead are well inside.
    EXPECT_GT(mask->at(face[30].x, face[30].y), 0.99f);
    for (int i : {37, 44}) EXPECT_GT(mask->at(face[i].x, face[i].y), 0.95f) << "eye landmark " << i;
    const int browY = (face[19].y + face[24].y) / 2;
    EXPECT_GT(mask->at((face[19].x + face[24].x) / 2, browY - r.height / 8), 0.9f) << "forehead";
    // The picture's corners and the space a face width beside it are outside.
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}})
        EXPECT_EQ(mask->at(x, y), 0.0f) << x << "," << y;
    if (r.x - r.width / 2 >= 0) {
        EXPECT_EQ(mask->at(r.x - r.width / 2, face[30].y), 0.0f);
    }
    if (r.x + r.width * 3 / 2 < w) {
        EXPECT_EQ(mask->at(r.x + r.width * 3 / 2, face[30].y), 0.0f);
    }
    // The softened outline crosses the jaw.
    const float chin = mask->at(face[8].x, std::min(face[8].y, h - 1));
    EXPECT_GT(chin, 0.1f);
    EXPECT_LT(chin, 0.9f);
}
