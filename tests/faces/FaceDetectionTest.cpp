// Landmark detection: the model loader, the scaling of the reduced variants
// and the detection of real faces.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <stdexcept>
#include <vector>

#include "common/FaceModel.h"
#include "common/SmallFaceModel.h"
#include "common/TestUtil.h"
#include "faces/FaceDetection.h"
#include "faces/FaceModels.h"
#include "faces/FaceRecord.h"
#include "io/Image.h"
#include "reader/ImageReader.h"

using namespace vusk;

namespace {

using RgbImage = _ImageData<PixelRGB<float>>;

std::shared_ptr<RgbImage> grey(_Size<int> size) {
    return std::make_shared<RgbImage>(size, PixelRGB<float>{0.5f, 0.5f, 0.5f}, TOLVA_RGB);
}

// Gives null when the file does not open, so callers assert the result before using it.
std::shared_ptr<RgbImage> openPhoto(const std::filesystem::path& path) {
    const ImageResult opened = ImageReader::instance().open(path.string(), {0, 0}, NO_OPEN_FLAGS, nullptr);
    return opened.image ? opened.image->copy({}) : nullptr;
}

// The image turned a quarter clockwise.
std::shared_ptr<RgbImage> turned(const RgbImage& image) {
    // Width and height swap, and pixel (x, y) goes to (height - 1 - y, x). In an image 3 wide and
    // 2 high, the top left pixel (0, 0) lands at (1, 0), the top right of the 2 x 3 result.
    auto out = std::make_shared<RgbImage>(_Size<int>{image.height(), image.width()}, image.colorProfileType());
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) out->at(image.height() - 1 - y, x) = image.at(x, y);
    return out;
}

// Loads and nothing more: an exception from the loader passes through and fails the calling test.
void loadModelOrSkip(const std::filesystem::path& model) { loadFaceLandmarksModel(model.string()); }

}  // namespace

TEST(FaceDetectionTest, TheLimitedVariantDetectsAtMostSevenHundredPixelsWide) {
    struct Case {
        _Size<int> image;
        _Size<int> detectedAt;
        int x, mappedX;
    };
    // The limit holds for the longer side, whichever it is, and found points are scaled back to
    // the full image. 1000 x 750 shrinks to 700 x 525, so x = 350 returns as 350 * 1000 / 700 =
    // 500. 300 x 900 is limited by its height to 233 x 700, and x = 100 returns as 128, cut from
    // 128.57. An image of 700 x 400 is used as it is.
    const Case cases[] = {
        {{1000, 750}, {700, 525}, 350, 500},
        {{1400, 700}, {700, 350}, 350, 700},
        {{700, 400}, {700, 400}, 350, 350},
        {{300, 900}, {233, 700}, 100, 128},
    };
    for (const Case& c : cases) {
        _Size<int> seen{};
        const auto found = detectFaceLandmarksLimited(grey(c.image), [&](std::shared_ptr<const RgbImage> image) {
            seen = image->size();
            FaceLandmarks face{};
            face.fill({c.x, c.x});
            return std::vector<FaceLandmarks>{face};
        });
        EXPECT_EQ(seen, c.detectedAt) << c.image;
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0][0].x, c.mappedX) << c.image;
    }
    // This detector would report a face, so the empty list shows that a null image yields nothing
    // whatever the detector says.
    EXPECT_TRUE(detectFaceLandmarksLimited(nullptr, [](auto) { return std::vector<FaceLandmarks>(1); }).empty());
}

TEST(FaceDetectionTest, TheGreyVariantMapsBackFromItsScale) {
    // The scale brings the longer side to the requested size: 800 / 4000 = 0.2, and 800 / 400 = 2
    // for the portrait format below.
    EXPECT_EQ(grayDetectionScale({4000, 3000}, 800), 0.2f);
    EXPECT_EQ(grayDetectionScale({300, 400}, 800), 2.0f) << "small images are enlarged";
    // A size of zero or less means no scaling, and so does an image without pixels, where the
    // division would have no meaning.
    for (int size : {0, -5}) EXPECT_EQ(grayDetectionScale({4000, 3000}, size), 1.0f) << size;
    EXPECT_EQ(grayDetectionScale({0, 0}, 800), 1.0f);
    // Without a bound this would be 2^30 / 100, more than ten million times the side length.
    EXPECT_LE(grayDetectionScale({100, 100}, 1 << 30), 100.0f) << "a hostile size asks for no huge copy";
    std::vector<FaceLandmarks> faces(1);
    // Mapping back divides by the scale: 401 / 0.2 = 2005 and -3 / 0.2 = -15, so points outside
    // the image keep their sign. Checking landmark 67 shows that the last one is reached.
    faces[0].fill({401, -3});
    scaleFaceLandmarks(faces, 0.2f);
    EXPECT_EQ(faces[0][67], (_Point<int>{2005, -15}));
    // A scale of zero leaves the points alone instead of dividing by it.
    scaleFaceLandmarks(faces, 0.0f);
    EXPECT_EQ(faces[0][0], (_Point<int>{2005, -15}));
}

TEST(FaceDetectionTest, TheLoaderReportsFilesThatAreNoModel) {
    test::TempDir dir;
    const std::string missing = (dir / "face_model_68.dat").string();
    try {
        loadFaceLandmarksModel(missing);
        FAIL() << "a missing file loads nothing";
    } catch (const std::exception& e) {
        // Position 0 means that the message starts with this text; what follows it is left open.
        EXPECT_EQ(std::string(e.what()).find("Unable to open " + missing + " for reading."), 0u) << e.what();
    }
    // The temporary stream is destroyed at the end of this statement, which closes the file, so
    // the loader below reads the finished content.
    std::ofstream(dir / "not_a_model.dat") << "model";
    EXPECT_ANY_THROW(loadFaceLandmarksModel((dir / "not_a_model.dat").string()));
}

TEST(FaceDetectionTest, AModelDeclaringMoreThanItHoldsIsRefusedInBoundedMemory) {
    const std::string honest = test::smallFaceModelBytes();
    // The initial shape's row count (after the version's two bytes) made
    // positive while its column count stays negative.
    std::string mixedSigns = honest;
    mixedSigns[2] = '\x01';
    struct Case {
        const char* name;
        std::string bytes;
        bool loads;
    };
    // The first three declare far more forests than the bytes hold, the fourth ends in the middle
    // of its data. The intact model shows that the refusals come from the changes and not from the
    // way the small file is built.
    const Case cases[] = {
        {"forest count 2^28", test::smallFaceModelBytes(std::uint64_t(1) << 28), false},
        {"forest count 2^29", test::smallFaceModelBytes(std::uint64_t(1) << 29), false},
        {"forest count 2^62", test::smallFaceModelBytes(std::uint64_t(1) << 62), false},
        {"cut after two thirds", honest.substr(0, honest.size() * 2 / 3), false},
        {"shape rows and columns of opposite signs", mixedSigns, false},
        {"one forest, as written", honest, true},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        const std::string path = (dir / "face_model_68.dat").string();
        // All cases share one path, so the file is truncated and written anew each time, and
        // closed again before the load.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
        // The peak resident size is a high-water mark of the whole process that does not fall when
        // memory is freed, so the difference around a load shows how far that load raised it.
        rusage before{};
        getrusage(RUSAGE_SELF, &before);
        if (c.loads) {
            EXPECT_NO_THROW(loadFaceLandmarksModel(path)) << c.name;
            // The accepted model needs neither the message check nor the memory check.
            continue;
        }
        try {
            loadFaceLandmarksModel(path);
            ADD_FAILURE() << c.name << " loaded";
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find("face-landmark model " + path + " is damaged"), std::string::npos)
                << c.name << ": " << e.what();
        }
        rusage after{};
        getrusage(RUSAGE_SELF, &after);
        // Linux counts ru_maxrss in KiB, so the bound is 64 MiB. A loader that reserved room for
        // the declared count before reading would go far past it.
        EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << c.name << ": peak KiB grew that much";
    }
}

TEST(FaceDetectionTest, WithoutAModelNothingIsFound) {
    // The model is shared by the whole process, and a successful load in an earlier test can leave
    // one behind. The checks below therefore run when this test starts without one, for example in
    // a process of its own.
    if (faceLandmarksModelLoaded()) GTEST_SKIP() << "a model was loaded earlier in this process";
    EXPECT_TRUE(detectFaceLandmarks(grey({64, 48})).empty());
    EXPECT_TRUE(detectFaceLandmarksGray(grey({64, 48}), 800).empty());
    EXPECT_TRUE(detectFaceLandmarksLimited(grey({64, 48})).empty());
}

TEST(FaceDetectionTest, TheAstronautHasOneFaceInColourAndInGrey) {
    VUSK_REQUIRE_TESTDATA(path, "photos/skimage_astronaut.png");
    VUSK_REQUIRE_FACE_MODEL(model);
    loadModelOrSkip(model);
    const auto photo = openPhoto(path);
    ASSERT_TRUE(photo);
    const std::vector<FaceLandmarks> colour = detectFaceLandmarks(photo);
    // Capturing starts after the model load and the colour detection, so the captured text holds
    // just what the grey variant prints; the exact comparison then rejects any further output.
    testing::internal::CaptureStdout();
    const std::vector<FaceLandmarks> grey = detectFaceLandmarksGray(photo, 800);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Number of faces detected: " + std::to_string(grey.size()) + "\n");
    ASSERT_EQ(colour.size(), 1u);
    const FaceRecord face(colour[0]);
    const _Rect<int>& r = face.faceRect;
    for (const _Point<int>& p : colour[0]) {
        EXPECT_GE(p.x, 0);
        EXPECT_LT(p.x, photo->width());
    }
    // The ranges are half open: 36 to 41 and 42 to 47 are the eyes, 48 to 59 the outer lips.
    const _Point<int> eye0 = meanPoint(colour[0], 36, 42), eye1 = meanPoint(colour[0], 42, 48);
    const _Point<int> mouth = meanPoint(colour[0], 48, 60);
    for (const _Point<int>& p : {eye0, eye1, mouth}) {
        EXPECT_TRUE(p.x > r.x && p.x < r.x + r.width && p.y > r.y && p.y < r.y + r.height);
    }
    // y grows downwards, so the eyes lie above the mouth, and the first eye is the one further
    // left in the picture.
    EXPECT_LT(eye0.y, mouth.y);
    EXPECT_LT(eye1.y, mouth.y);
    EXPECT_LT(eye0.x, eye1.x);
    // The grey copy enlarged to 800 also finds the face (the detector reports
    // false faces on it further down the picture as well).
    int far = 68;
    // For each grey face, off counts the landmarks more than 6 pixels away on either axis, and far
    // keeps the best match. It starts at 68, all landmarks off, so a run that finds no grey face
    // fails the check too.
    for (const FaceLandmarks& g : grey) {
        int off = 0;
        for (std::size_t i = 0; i < 68; ++i)
            if (std::abs(colour[0][i].x - g[i].x) > 6 || std::abs(colour[0][i].y - g[i].y) > 6) ++off;
        far = std::min(far, off);
    }
    EXPECT_LE(far, 3) << "colour and grey landmarks agree within a few pixels";
    EXPECT_EQ(detectFaceLandmarksLimited(photo).size(), 1u);
}

TEST(FaceDetectionTest, CurieIsFoundUprightAndNotInTheStoredPixels) {
    VUSK_REQUIRE_TESTDATA(portrait, "photos/immich_curie_portrait.jpg");
    VUSK_REQUIRE_TESTDATA(rotated, "photos/immich_curie_portrait_orientation6.jpg");
    VUSK_REQUIRE_FACE_MODEL(model);
    loadModelOrSkip(model);
    const auto upright = openPhoto(portrait);
    ASSERT_TRUE(upright);
    EXPECT_EQ(detectFaceLandmarks(upright).size(), 1u);

    // Through the reader the orientation is applied, and the image's face
    // task finds the face.
    const ImageResult opened = ImageReader::instance().open(rotated.string(), {0, 0}, NO_OPEN_FLAGS, nullptr);
    ASSERT_TRUE(opened.image);
    // The second part is the size the landmarks refer to, which a caller needs to scale them to
    // another size; here it is that of the full image.
    const DetectedFaces faces = opened.image->getFaces();
    EXPECT_EQ(faces.first.size(), 1u);
    EXPECT_EQ(faces.second, opened.image->copy({})->size());
    // The pixels as stored, a quarter turn away from upright, hold no face.
    const auto stored = turned(*opened.image->copy({}));
    EXPECT_TRUE(detectFaceLandmarks(stored).empty());
}

// The loader's thread is joined before the next load starts and when the
// library goes: a thread still joinable at either point would end the
// process at once. Each failed load reports itself in its own guard line.
// A fresh child, since the model and its loader are process-wide.
TEST(FaceModelLoaderDeathTest, EachLoadJoinsThePreviousThreadAndTheLastOneIsJoinedAtExit) {
    // This style starts the test program again and runs this test in it up to EXPECT_EXIT, so the
    // child takes over no threads or model from earlier tests. The lines before EXPECT_EXIT run in
    // both processes.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    test::TempDir dir;
    const std::string first = (dir / "first.dat").string(), second = (dir / "second.dat").string();
    std::ofstream(first) << "model";
    std::ofstream(second) << "not a model either";
    // Exit code 0 asks for two things: no model was loaded, and the process ended normally.
    // Destroying a joinable std::thread calls std::terminate, which ends the child by a signal
    // instead. The waits after the first two loads put their messages in the order the pattern
    // expects.
    EXPECT_EXIT(
        {
            startFaceLandmarksModelLoad(first);
            waitForFaceLandmarksModel();
            startFaceLandmarksModelLoad(second);
            waitForFaceLandmarksModel();
            const bool loaded = faceLandmarksModelLoaded();
            // Still on its way, or ended but not joined, when the process ends.
            startFaceLandmarksModelLoad(first);
            std::exit(loaded ? 1 : 0);
        },
        testing::ExitedWithCode(0), "first\\.dat is damaged.*\n.*second\\.dat is damaged");
}
