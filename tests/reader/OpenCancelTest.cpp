// The cancel flag of open answers on every road a file takes: the JPEG
// decoder, the codec library and the DNG reader as well as the raw importer.
// A stop asked while a road reads gives CANCELLED and no picture.
#include <gtest/gtest.h>

#include <Magick++.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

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

// The JPEG decoder reads the flag between its bands, so a stop leaves the
// decode and the codec library never reads the file after it.
TEST(OpenCancel, AStoppedJpegDecodeGivesCancelledAndNoPicture) {
    test::TempDir dir;
    const std::string path = test::writeRgbJpeg(dir / "photo.jpg", 96, 64).string();
    struct Case {
        bool stop;
        ImageReaderErrorCode code;
    };
    for (const Case c : {Case{false, OK}, Case{true, CANCELLED}}) {
        SCOPED_TRACE(c.stop ? "stopped" : "not stopped");
        const bool flag = c.stop;
        ImageMagickReader reader;
        EXPECT_EQ(reader.openImage(path, {}, &flag), c.code);
        EXPECT_EQ(reader.getOpenedImage() != nullptr, !c.stop);
    }
}

}  // namespace
}  // namespace vusk
