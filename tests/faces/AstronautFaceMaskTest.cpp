// The face mask on a real portrait, from landmarks of the 68-point predictor.
#include <gtest/gtest.h>
#include <Magick++.h>

#include <dlib/image_processing.h>
#include <dlib/image_processing/frontal_face_detector.h>

#include <filesystem>
#include <vector>

#include "common/TestUtil.h"
#include "faces/FaceMasks.h"
#include "faces/FaceRecord.h"
#include "io/ImageMagickStart.h"

using namespace vusk;

namespace {

constexpr const char* kPredictorPath = "/usr/share/dlib/shape_predictor_68_face_landmarks.dat";

}  // namespace

TEST(AstronautFaceMaskTest, TheMaskCoversTheFaceAndNothingFarFromIt) {
    VUSK_REQUIRE_TESTDATA(path, "photos/skimage_astronaut.png");
    if (!std::filesystem::exists(kPredictorPath))
        GTEST_SKIP() << "no 68-point landmark model at " << kPredictorPath << " (package libdlib-data)";
    initImageMagick();
    Magick::Image photo;
    photo.read(path.string());
    const int w = static_cast<int>(photo.columns()), h = static_cast<int>(photo.rows());
    std::vector<unsigned char> rgb(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3);
    photo.write(0, 0, static_cast<std::size_t>(w), static_cast<std::size_t>(h), "RGB", Magick::CharPixel, rgb.data());
    dlib::array2d<dlib::rgb_pixel> image(h, w);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const unsigned char* p = rgb.data() + (static_cast<std::size_t>(y) * w + x) * 3;
            image[y][x] = dlib::rgb_pixel(p[0], p[1], p[2]);
        }

    dlib::frontal_face_detector detector = dlib::get_frontal_face_detector();
    dlib::shape_predictor predictor;
    dlib::deserialize(kPredictorPath) >> predictor;
    const std::vector<dlib::rectangle> found = detector(image);
    ASSERT_EQ(found.size(), 1u) << "one face on the portrait";
    const dlib::full_object_detection shape = predictor(image, found[0]);
    ASSERT_EQ(shape.num_parts(), 68u);
    FaceLandmarks face{};
    for (std::size_t i = 0; i < 68; ++i)
        face[i] = {static_cast<int>(shape.part(i).x()), static_cast<int>(shape.part(i).y())};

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
