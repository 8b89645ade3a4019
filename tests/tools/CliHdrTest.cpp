// HDR merges through the command-line host: a real bracket, and the input
// errors of the merge.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>

#include <opencv2/imgproc.hpp>

#include "core/LibraryModule.h"
#include "hdr/Alignment.h"
#include "hdr/BracketFixtures.h"
#include "tools/CliRun.h"

using namespace vusk;
using test::quoted;
using test::runCli;
using test::RunResult;

namespace {

using RGBImage = test::RGBImage;

// The mean step between horizontal neighbours of a written file: doubled
// edges blur it.
double meanStep(const std::string& path, _Size<int>* size) {
    // An unreadable file gives 0 and leaves the size as the caller set it.
    const auto pixels = test::readImageFile(path);
    if (!pixels) return 0.0;
    *size = pixels->size();
    double steps = 0.0;
    // Starting at column 1 guarantees a left neighbour. A row of 0.2, 0.6, 0.6 has steps of 0.4
    // and 0, which over three pixels average to about 0.13.
    for (int y = 0; y < pixels->height(); ++y)
        for (int x = 1; x < pixels->width(); ++x) steps += std::fabs(pixels->at(x, y).g - pixels->at(x - 1, y).g);
    return steps / (static_cast<double>(pixels->width()) * pixels->height());
}

// Frames, outputs and the settings folder of a test share one temporary folder. The common
// arguments include --quiet, so a test that needs the progress lines has to build its own.
class CliHdr : public testing::Test {
protected:
    std::string folders() const { return "--quiet --settings " + quoted((dir_ / "settings").string()) + " "; }
    test::TempDir dir_;
};

TEST_F(CliHdr, RealBracketIsAlignedAndMerged) {
    const auto photo = test::tahoePhoto(480);
    if (!photo) GTEST_SKIP() << "test data photos/oiio_tahoe-gps.jpg not found under " << test::testDataDir();
    // Exposure scales linear light, so the photo is linearised before the stops are applied. The
    // bracket is made from a single photo, which makes the displacement between the frames known.
    const auto linear = test::linearised(*photo);
    // The shift has fractions of a pixel in both directions, so moving a frame by whole pixels
    // cannot undo it.
    const cv::Mat shift = (cv::Mat_<double>(3, 3) << 1, 0, 7.5, 0, 1, -4.25, 0, 0, 1);
    // OpenCV returns a 2 x 3 rotation matrix, while the warp takes 3 x 3 like the shift above.
    // Copying it into the top two rows of an identity keeps the last row at 0 0 1. Size and type
    // must match, or copyTo would allocate new storage and leave this matrix unchanged.
    cv::Mat turn = cv::Mat::eye(3, 3, CV_64F);
    cv::getRotationMatrix2D(cv::Point2f(240.0f, 180.0f), 0.5, 1.0).copyTo(turn.rowRange(0, 2));
    std::string frames;
    for (const auto& [stops, move] :
         {std::pair{-2.0, shift}, std::pair{0.0, cv::Mat(cv::Mat::eye(3, 3, CV_64F))}, std::pair{2.0, turn}}) {
        // Adding 2 keeps the number in the name from being negative: stops of -2, 0 and 2 become
        // frame0, frame2 and frame4.
        const auto path = dir_ / ("frame" + std::to_string(static_cast<int>(stops) + 2) + ".jpg");
        test::writeJpeg(path, *test::warped(*test::exposed(*linear, stops), move));
        // The tags go into the file that the line above has just written, so this order must stay.
        test::writeExposureTags(path, {stops, 250, 8.0, 100});
        frames += quoted(path.string()) + " ";
    }
    const std::string aligned = (dir_ / "aligned.png").string(), plain = (dir_ / "plain.png").string();
    // This run leaves out --quiet, because the stage names checked below are progress output.
    RunResult r =
        runCli("--settings " + quoted((dir_ / "settings").string()) + " --hdr --align " + frames + quoted(aligned));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    for (const char* stage : {"HDR LOADING", "HDR ALIGNING", "HDR MERGING"})
        EXPECT_NE(r.output.find(stage), std::string::npos) << r.output;
    // The same frames without --align are the reference for both size and sharpness.
    r = runCli(folders() + "--hdr " + frames + quoted(plain));
    ASSERT_EQ(r.exitCode, 0) << r.output;

    _Size<int> alignedSize, plainSize;
    const double alignedStep = meanStep(aligned, &alignedSize);
    const double plainStep = meanStep(plain, &plainSize);
    EXPECT_EQ(plainSize, photo->size());
    EXPECT_LE(alignedSize.width, photo->width());
    // Alignment may crop to the area the frames share, but by no more than a tenth: a width of 480
    // has to keep at least 432.
    EXPECT_GE(alignedSize.width, 0.9 * photo->width());
    EXPECT_GE(alignedSize.height, 0.9 * photo->height());
    EXPECT_GT(alignedStep, plainStep * 1.05) << "unaligned frames double every edge";

    const std::string effected = (dir_ / "effected.png").string();
    r = runCli(folders() + "--hdr --align --deghost 2 --effect VUSKExposureEffect:Exposure=30 " + frames +
               quoted(effected));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    _Size<int> effectedSize;
    // Called for the size alone. Deghosting and the effect must not alter the crop that alignment
    // chose.
    meanStep(effected, &effectedSize);
    EXPECT_EQ(effectedSize, alignedSize);
}

// Installed without its feature module, the library cannot register the
// frames: they are merged as they are and the run ends well.
TEST_F(CliHdr, WithoutTheFeatureModuleTheFramesAreMergedUnaligned) {
    const auto photo = test::tahoePhoto(240);
    if (!photo) GTEST_SKIP() << "test data photos/oiio_tahoe-gps.jpg not found under " << test::testDataDir();
    const auto linear = test::linearised(*photo);
    // Both outer frames get the same displacement and the middle one stays in place, so an
    // unaligned merge differs visibly from an aligned one.
    const cv::Mat shift = (cv::Mat_<double>(3, 3) << 1, 0, 6.0, 0, 1, -3.0, 0, 0, 1);
    std::string frames;
    for (const auto& [stops, move] :
         {std::pair{-2.0, shift}, std::pair{0.0, cv::Mat(cv::Mat::eye(3, 3, CV_64F))}, std::pair{2.0, shift}}) {
        const auto path = dir_ / ("frame" + std::to_string(static_cast<int>(stops) + 2) + ".jpg");
        test::writeJpeg(path, *test::warped(*test::exposed(*linear, stops), move));
        test::writeExposureTags(path, {stops, 250, 8.0, 100});
        frames += quoted(path.string()) + " ";
    }
    // The frames' exposure tags are still read.
    const std::filesystem::path lonely = test::libraryAloneIn(dir_.path(), {kMetadataModule});
    ASSERT_FALSE(lonely.empty());
    const std::string alone = (dir_ / "alone.png").string(), aligned = (dir_ / "aligned.png").string(),
                      plain = (dir_ / "plain.png").string();
    // The variable makes the loader take the library from the folder that lacks the feature
    // module.
    RunResult r = runCli(folders() + "--hdr --align " + frames + quoted(alone),
                         "LD_LIBRARY_PATH=" + quoted(lonely.string()) + " ");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // The same command with the full installation is the control: it shows that these frames can
    // be aligned, so an unaligned result above comes from the absent module.
    r = runCli(folders() + "--hdr --align " + frames + quoted(aligned));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    r = runCli(folders() + "--hdr " + frames + quoted(plain));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const auto withoutModule = test::readImageFile(alone), unaligned = test::readImageFile(plain),
               withModule = test::readImageFile(aligned);
    ASSERT_TRUE(withoutModule && unaligned && withModule);
    // The module's own run crops to the frames' common area: alignment ran there.
    EXPECT_LT(withModule->width(), unaligned->width());
    // The loop below reads both images at the same coordinates, so their sizes have to agree
    // first.
    ASSERT_EQ(withoutModule->size(), unaligned->size());
    // Pixels are compared byte for byte without a tolerance, and counted so that a failure tells
    // how much of the picture differs.
    int differing = 0;
    for (int y = 0; y < unaligned->height(); ++y)
        for (int x = 0; x < unaligned->width(); ++x)
            differing += std::memcmp(&withoutModule->at(x, y), &unaligned->at(x, y), sizeof(PixelRGB<float>)) ? 1 : 0;
    EXPECT_EQ(differing, 0);
}

TEST_F(CliHdr, BadInputGivesOneLine) {
    const auto picture = test::solidImage(48, 32, PixelRGB<float>(0.4f));
    const std::string a = (dir_ / "a.jpg").string(), b = (dir_ / "b.jpg").string(), c = (dir_ / "c.jpg").string();
    test::writeJpeg(a, *picture);
    test::writeJpeg(b, *picture);
    test::writeJpeg(c, *test::solidImage(32, 32, PixelRGB<float>(0.4f)));
    const std::string garbage = (dir_ / "garbage.jpg").string();
    // Two hundred equal bytes lack the marker that starts a JPEG, so the file exists but cannot be
    // decoded.
    test::writeBytes(garbage, test::Bytes(200, 7));
    const std::string out = (dir_ / "out.png").string();
    struct Case {
        const char* name;
        std::string args;
        const char* message;
    };
    // The arguments leave out the output path, which the loop appends. In the last case that path
    // is therefore the sole one on the command line, and no input remains.
    const std::vector<Case> cases = {
        {"frames of two sizes", "--hdr " + quoted(a) + " " + quoted(c) + " " + quoted(b), "differ in size"},
        {"missing frame", "--hdr " + quoted(a) + " " + quoted((dir_ / "none.jpg").string()), "does not exist"},
        {"unreadable frame", "--hdr " + quoted(a) + " " + quoted(garbage), "cannot open"},
        {"deghost amount not a whole number", "--hdr --deghost two " + quoted(a) + " " + quoted(b), "whole number"},
        {"align without hdr", "--align " + quoted(a), "need --hdr"},
        {"deghost without hdr", "--deghost 1 " + quoted(a), "need --hdr"},
        {"no frame", "--hdr", "expected INPUT"},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.name);
        const RunResult r = runCli(folders() + cs.args + " " + quoted(out));
        EXPECT_EQ(r.exitCode, 2) << r.output;
        // Counting newlines holds the host to a single line, so a second message or a usage text
        // would fail here.
        EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
        EXPECT_NE(r.output.find(cs.message), std::string::npos) << r.output;
        // The cases share one output path, so a file left by one of them would also fail those
        // that follow.
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

}  // namespace
