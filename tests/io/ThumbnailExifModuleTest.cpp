// The thumbnail codec of a library installed without its EXIF module: a
// photo's thumbnail is still read and written, with its orientation unknown
// and no EXIF block, and nothing brings the program down. The test program
// holds the library itself and finds the modules through its run path (the
// folder above its own): a copy of it in a folder of its own, with the
// module beside it or not, stands for such an install.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "common/TestUtil.h"
#include "io/JpegFixtures.h"
#include "io/JpegThumbnailCodec.h"
#include "io/ThumbnailExif.h"

namespace vusk {
namespace {

struct Closer {
    void operator()(JpegThumbImage* image) const { jpegThumbClose(image); }
};
using Codec = std::unique_ptr<JpegThumbImage, Closer>;

// Run only in a child started by the test below, with the photo and the
// thumbnail's paths in the environment: what the codec read and wrote.
TEST(ThumbnailExifProbe, DISABLED_Report) {
    const char* photo = std::getenv("VUSK_PROBE_PHOTO");
    const char* thumb = std::getenv("VUSK_PROBE_THUMB");
    ASSERT_TRUE(photo && thumb);
    {
        Codec codec(jpegThumbOpenFile(photo));
        ASSERT_TRUE(codec);
        std::cout << "read orientation " << jpegThumbOrientationGet(codec.get()) << "\n";
        jpegThumbDecodeSizeSet(codec.get(), 40, 30);
        jpegThumbFileOutputSet(codec.get(), thumb);
        std::cout << "encoded " << (jpegThumbEncode(codec.get()) == JPEG_THUMB_ENCODE_OK ? "ok" : "failed") << "\n";
    }
    Codec reopened(jpegThumbOpenFile(thumb));
    ASSERT_TRUE(reopened);
    int w = 0, h = 0;
    jpegThumbSizeGet(reopened.get(), &w, &h);
    std::cout << "thumbnail " << w << "x" << h << " orientation " << jpegThumbOrientationGet(reopened.get())
              << std::endl;
}

TEST(ThumbnailExifModule, WithoutTheModuleThumbnailsLoseOnlyTheirOrientation) {
    test::TempDir dir;
    const std::filesystem::path built = VUSK_BINARY_DIR;
    ASSERT_TRUE(std::filesystem::exists(built / kThumbnailExifModule));
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    const std::filesystem::path photo = test::writeRgbJpeg(dir / "photo.jpg", 160, 120, 6);

    const struct {
        const char* what;
        bool withModule;
        const char* want;
    } cases[] = {
        {"module there", true, "read orientation 6\nencoded ok\nthumbnail 40x30 orientation 6\n"},
        {"module missing", false, "read orientation 0\nencoded ok\nthumbnail 40x30 orientation 0\n"},
    };
    for (const auto& c : cases) {
        // The program alone in a folder (with the module when asked above it).
        const std::filesystem::path lonely = dir / (c.withModule ? "with" : "without");
        std::filesystem::create_directories(lonely / "tests");
        const std::filesystem::path copy = lonely / "tests" / self.filename();
        std::filesystem::copy_file(self, copy, std::filesystem::copy_options::overwrite_existing);
        if (c.withModule)
            std::filesystem::copy_file(built / kThumbnailExifModule, lonely / kThumbnailExifModule,
                                       std::filesystem::copy_options::overwrite_existing);
        const std::string command = "VUSK_PROBE_PHOTO='" + photo.string() + "' VUSK_PROBE_THUMB='" +
                                    (lonely / "thumb.jpg").string() + "' '" + copy.string() +
                                    "' --gtest_also_run_disabled_tests" +
                                    " --gtest_filter=ThumbnailExifProbe.DISABLED_Report 2>/dev/null";
        std::string output;
        if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
            char buffer[512];
            while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
            EXPECT_EQ(::pclose(pipe), 0) << c.what << ": " << output;
        }
        EXPECT_NE(output.find(c.want), std::string::npos) << c.what << ": " << output;
    }
}

}  // namespace
}  // namespace vusk
