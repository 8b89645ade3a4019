// The cancel flag of open answers on every road a file takes: the JPEG
// decoder, the codec library and the DNG reader as well as the raw importer.
// A stop asked while a road reads gives CANCELLED and no picture.
#include <gtest/gtest.h>

#include <Magick++.h>

#include <climits>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/CountingStop.h"
#include "common/TestUtil.h"
#include "io/Image.h"
#include "io/ImageMagickReader.h"
#include "io/ImageMagickStart.h"
#include "io/JpegFixtures.h"
#include "reader/ImageReader.h"

namespace vusk {
namespace {

TEST(OpenCancel, ACancelledOpenGivesNoPictureOnEveryRoad) {
    test::TempDir dir;
    struct Case {
        const char* road;
        std::string path;
    };
    std::vector<Case> cases = {{"JPEG decoder", test::writeRgbJpeg(dir / "photo.jpg", 48, 32).string()}};
    {
        initImageMagick();
        Magick::Image png(Magick::Geometry(40, 24), Magick::Color("orange"));
        png.write((dir / "picture.png").string());
        cases.push_back({"codec library", (dir / "picture.png").string()});
    }
    if (const std::filesystem::path dng = test::testDataFile("raw/canon_eos_6d.dng"); !dng.empty())
        cases.push_back({"DNG reader", dng.string()});
    else
        std::cout << "raw/canon_eos_6d.dng is absent from the test data: the DNG road is not tried\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.road);
        const ImageResult opened = ImageReader::instance().open(c.path, {}, NO_OPEN_FLAGS, nullptr);
        ASSERT_EQ(opened.errorCode, OK) << "the file opens when nobody stops it";
        const auto stop = std::make_shared<bool>(true);
        const ImageResult cancelled = ImageReader::instance().open(c.path, {}, NO_OPEN_FLAGS, stop);
        EXPECT_EQ(cancelled.errorCode, CANCELLED);
        EXPECT_FALSE(cancelled.image);
    }
}

// The JPEG decoder asks between its bands, so a stop leaves the decode and
// the codec library never reads the file after it.
TEST(OpenCancel, AStoppedJpegDecodeGivesCancelledAndNoPicture) {
    test::TempDir dir;
    const std::string path = test::writeRgbJpeg(dir / "photo.jpg", 96, 64).string();
    struct Case {
        bool stop;
        ImageReaderErrorCode code;
    };
    for (const Case c : {Case{false, OK}, Case{true, CANCELLED}}) {
        SCOPED_TRACE(c.stop ? "stopped" : "not stopped");
        const test::CountingStop stop(c.stop ? 0 : INT_MAX);
        ImageMagickReader reader;
        EXPECT_EQ(reader.openImage(path, {}, &stop), c.code);
        EXPECT_EQ(reader.getOpenedImage() != nullptr, !c.stop);
    }
}

// The codec library's read asks at each of its progress reports (a row of
// these files): a stop after the first report gives CANCELLED and no
// picture, having asked a few times of the hundreds a whole read asks.
TEST(OpenCancel, AStopAfterTheFirstRowEndsTheCodecLibrarysRead) {
    test::TempDir dir;
    initImageMagick();
    constexpr int kRows = 300;
    struct Case {
        const char* name;
        const char* file;
    };
    for (const Case c : {Case{"PNG", "rows.png"}, Case{"TIFF", "rows.tif"}}) {
        SCOPED_TRACE(c.name);
        const std::string path = (dir / c.file).string();
        Magick::Image picture(Magick::Geometry(40, kRows), Magick::Color("teal"));
        picture.write(path);
        const auto open = [&](int goOnFor) {
            const test::CountingStop stop(goOnFor);
            ImageMagickReader reader;
            const ImageReaderErrorCode code = reader.openImage(path, {}, &stop);
            EXPECT_EQ(reader.getOpenedImage() != nullptr, code == OK);
            return std::make_pair(code, stop.asked());
        };
        const auto [whole, allAsked] = open(INT_MAX);
        EXPECT_EQ(whole, OK);
        EXPECT_GE(allAsked, kRows);
        const auto [stopped, asked] = open(2);
        EXPECT_EQ(stopped, CANCELLED);
        EXPECT_LE(asked, 8) << "of " << allAsked;
    }
}

}  // namespace
}  // namespace vusk
