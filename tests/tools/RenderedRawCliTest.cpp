// A raw mosaic without a camera profile goes through the system's processing
// driver and clean-up step and comes out of `vusk` as a picture.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/DngWriter.h"
#include "common/TestUtil.h"
#include "io/Image.h"
#include "reader/ImageReader.h"
#include "tools/CliRun.h"

namespace fs = std::filesystem;
using namespace vusk;

namespace {

TEST(RenderedRawCli, AMosaicUnderANefNameRenders) {
    VUSK_REQUIRE_TESTDATA(photo, "photos/oiio_tahoe-gps.jpg");
    const auto picture = test::linearPhoto(photo.string(), 160);
    ASSERT_TRUE(picture);
    test::TempDir dir, settings, resources;
    test::DngOptions options;
    // No colour matrix: no camera profile, so the file is rendered to RGB.
    options.colorMatrix.reset();
    const fs::path nef = dir / "mosaic.nef", out = dir / "out.jpg";
    ASSERT_TRUE(test::writeDng(nef.string(), *picture, options));
    const test::RunResult r = test::runCli("--quiet --settings " + test::quoted(settings.path().string()) +
                                           " --resources " + test::quoted(resources.path().string()) + " " +
                                           test::quoted(nef.string()) + " " + test::quoted(out.string()));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const ImageResult back = ImageReader::readNonRaw(out.string());
    ASSERT_TRUE(back.image);
    const auto pixels = back.image->imageData({}, {}, false);
    EXPECT_EQ(pixels->size(), picture->size());
    // Not a flat or black frame: the photo's tones survive.
    float lo = 1, hi = 0;
    for (int i = 0; i < pixels->width() * pixels->height(); ++i) {
        const float g = pixels->data()[i].g;
        lo = std::min(lo, g), hi = std::max(hi, g);
    }
    EXPECT_GT(hi - lo, 0.3f);
}

// A LibRaw step failing inside the processing driver: `vusk` says so in one
// line, exits 2 and writes no output.
TEST(RenderedRawCli, ALibRawFailureInTheDriverWritesNothing) {
    auto picture = std::make_shared<ImageDataRGBf>(_Size<int>{48, 32}, LINEAR_SRGB);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 48; ++x) picture->at(x, y) = {0.2f + 0.01f * x, 0.3f, 0.2f + 0.01f * y};
    test::TempDir dir, settings, resources;
    test::DngOptions options;
    options.colorMatrix.reset();
    const fs::path nef = dir / "mosaic.nef", out = dir / "out.jpg";
    ASSERT_TRUE(test::writeDng(nef.string(), *picture, options));
    // The sanitizer runtime of a sanitized build is then not the first library.
    const std::string preload = "LD_PRELOAD=" + test::quoted(VUSK_LIBRAW_FAULT_PATH) +
                                " ASAN_OPTIONS=\"$ASAN_OPTIONS:verify_asan_link_order=0\" ";
    const test::RunResult r = test::runCli("--quiet --settings " + test::quoted(settings.path().string()) +
                                               " --resources " + test::quoted(resources.path().string()) + " " +
                                               test::quoted(nef.string()) + " " + test::quoted(out.string()),
                                           preload);
    EXPECT_EQ(r.exitCode, 2) << r.output;
    EXPECT_EQ(r.output.rfind("vusk: cannot open " + nef.string() + ": ", 0), 0u) << r.output;
    EXPECT_EQ(r.output.find('\n'), r.output.size() - 1) << r.output;
    EXPECT_FALSE(fs::exists(out));
}

}  // namespace
