// The face effect through the command-line host, on a real portrait.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "common/FaceModel.h"
#include "common/TestUtil.h"
#include "faces/FaceDetection.h"
#include "faces/FaceModels.h"
#include "faces/FaceRecord.h"
#include "tools/CliRun.h"

namespace vusk {
namespace {

using test::quoted;
using test::runCli;

// Runs the host twice on the same photo, once with an exposure effect at 0 as the reference and
// once with the face effect. Both results are read back from TIFF files of the same kind, so
// pixels can be compared byte for byte.
TEST(FaceEffectCli, TheAstronautChangesAroundHerFaceOnly) {
    VUSK_REQUIRE_TESTDATA(photo, "photos/skimage_astronaut.png");
    VUSK_REQUIRE_FACE_MODEL(model);
    test::TempDir dir;
    const std::string folders = "--quiet --settings " + quoted((dir / "settings").string()) + " ";
    const std::string neutralPath = (dir / "neutral.tif").string(), facePath = (dir / "face.tif").string();
    auto r = runCli(folders + "--effect " + quoted("VUSKExposureEffect:Exposure=0") + " " + quoted(photo.string()) +
                    " " + quoted(neutralPath));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    r = runCli(folders + "--effect VUSKFaceEffect " + quoted(photo.string()) + " " + quoted(facePath));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const auto neutral = test::readImageFile(neutralPath), face = test::readImageFile(facePath);
    ASSERT_TRUE(neutral && face);
    ASSERT_EQ(neutral->size(), face->size());

    // The model has to be loaded before detectFaceLandmarks below, which finds the face in the
    // reference picture and not in the retouched one.
    loadFaceLandmarksModel(model.string());
    const auto found = detectFaceLandmarks(neutral);
    // Exactly one face is required: front() needs one, and a second retouched face would count as
    // a change outside the box.
    ASSERT_EQ(found.size(), 1u);
    const FaceRecord record(found.front());
    // The face with its forehead arc, grown by the reach of the warps and the
    // soft edges of the masks.
    int x0 = record.faceRect.x, y0 = record.faceRect.y, x1 = x0 + record.faceRect.width,
        y1 = y0 + record.faceRect.height;
    for (const _Point<int>& q : record.faceContour) {
        x0 = std::min(x0, q.x), y0 = std::min(y0, q.y), x1 = std::max(x1, q.x), y1 = std::max(y1, q.y);
    }
    const _Rect<int> f{x0, y0, x1 - x0, y1 - y0};
    // Half the box is added on each side. A 100 x 120 box at (200, 80) grows to columns 150 to 349
    // and rows 20 to 259. It may reach past the picture, which does no harm because the loops run
    // over picture pixels. f keeps the size before growth for the last check.
    const int mx = f.width / 2, my = f.height / 2;
    x0 -= mx, y0 -= my, x1 += mx, y1 += my;
    int changedInside = 0;
    for (int y = 0; y < neutral->height(); ++y)
        for (int x = 0; x < neutral->width(); ++x) {
            const bool same = std::memcmp(&neutral->at(x, y), &face->at(x, y), sizeof(PixelRGB<float>)) == 0;
            if (x >= x0 && x < x1 && y >= y0 && y < y1)
                changedInside += same ? 0 : 1;
            else
                ASSERT_TRUE(same) << "changed outside the face at " << x << "," << y;
        }
    // Guards against an effect that does nothing. For a 100 x 120 box more than 1200 pixels must
    // differ.
    EXPECT_GT(changedInside, f.width * f.height / 10);
}

// A library installed without its landmark module: the face effect finds no
// face and leaves the picture as it was, the run ends well and the log names
// the module it could not load.
TEST(FaceEffectCli, WithoutTheLandmarkModuleNoFaceIsFoundAndTheRunEndsWell) {
    VUSK_REQUIRE_TESTDATA(photo, "photos/skimage_astronaut.png");
    VUSK_REQUIRE_FACE_MODEL(model);
    test::TempDir dir;
    const std::filesystem::path lonely = test::libraryAloneIn(dir.path());
    // An empty path means the lone copy could not be set up.
    ASSERT_FALSE(lonely.empty());
    const std::string settings = (dir / "settings").string();
    const std::string folders = "--quiet --settings " + quoted(settings) + " ";
    const std::string neutralPath = (dir / "neutral.tif").string(), facePath = (dir / "face.tif").string();
    auto r = runCli(folders + "--effect " + quoted("VUSKExposureEffect:Exposure=0") + " " + quoted(photo.string()) +
                    " " + quoted(neutralPath));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // The face run alone gets the folder in LD_LIBRARY_PATH; the reference run keeps the usual
    // environment.
    r = runCli(folders + "--effect VUSKFaceEffect " + quoted(photo.string()) + " " + quoted(facePath),
               "LD_LIBRARY_PATH=" + quoted(lonely.string()) + " ");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const auto neutral = test::readImageFile(neutralPath), face = test::readImageFile(facePath);
    ASSERT_TRUE(neutral && face);
    ASSERT_EQ(neutral->size(), face->size());
    int changed = 0;
    for (int y = 0; y < neutral->height(); ++y)
        for (int x = 0; x < neutral->width(); ++x)
            changed += std::memcmp(&neutral->at(x, y), &face->at(x, y), sizeof(PixelRGB<float>)) == 0 ? 0 : 1;
    EXPECT_EQ(changed, 0);
    // If the log cannot be opened, the string stays empty and the search below fails the test.
    std::ifstream logFile(std::filesystem::path(settings) / "Logs" / "log_vusk.txt");
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::string log((std::istreambuf_iterator<char>(logFile)), std::istreambuf_iterator<char>());
    // The full path is searched for, which ties the message to the lone folder.
    EXPECT_NE(log.find("cannot load " + (lonely / "libvusk_landmarks.so").string()), std::string::npos) << log;
}

}  // namespace
}  // namespace vusk
