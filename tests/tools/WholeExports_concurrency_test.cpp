// Whole exports through the command-line host, each on the parallel code of
// its road: the band-streamed JPEG export, a raw develop, the fine denoise
// and an HDR merge. Under ThreadSanitizer the host is built with it too, so a
// race anywhere on the road fails the run with its report; elsewhere the runs
// check that each road writes its file and says nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "common/DngWriter.h"
#include "hdr/BracketFixtures.h"
#include "io/JpegFixtures.h"
#include "tools/CliRun.h"

namespace fs = std::filesystem;
using namespace vusk;
using test::quoted;

namespace {

// A smooth linear picture for the raw writer.
std::shared_ptr<ImageDataRGBf> smoothLinearPicture(int w, int h) {
    auto picture = std::make_shared<ImageDataRGBf>(_Size<int>(w, h), SRGB);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            picture->data()[y * w + x] = {0.05f + 0.6f * x / w, 0.1f + 0.5f * y / h, 0.3f + 0.2f * (x + y) / (w + h)};
    return picture;
}

TEST(WholeExportsConcurrencyTest, EveryParallelRoadWritesItsFileAndSaysNothing) {
    const test::TempDir dir;
    struct Case {
        const char* name;
        // Writes the inputs and returns the arguments before OUTPUT.
        std::function<std::string()> inputs;
        const char* output;
    };
    const Case cases[] = {
        {"streamed JPEG road",
         [&] {
             const fs::path in = test::writeRgbJpeg(dir / "road.jpg", 900, 600);
             return std::string(
                        "--effect VUSKExposureEffect:Exposure=20 --effect VUSKContrastEffect:Contrast=30 "
                        "--effect VUSKVibranceEffect:Vibrance=40 ") +
                    quoted(in.string());
         },
         "road-out.jpg"},
        {"raw develop",
         [&] {
             const std::string dng = (dir / "photo.dng").string();
             EXPECT_TRUE(test::writeDng(dng, *smoothLinearPicture(480, 320), test::DngOptions{}));
             return quoted(dng);
         },
         "raw-out.jpg"},
        {"fine denoise",
         [&] {
             const fs::path in = test::writeRgbJpeg(dir / "noisy.jpg", 320, 240);
             return "--effect VUSKDenoiseEffect:Fine=40 " + quoted(in.string());
         },
         "denoise-out.tif"},
        {"HDR merge",
         [&] {
             std::string frames = "--hdr --align --deghost 2 ";
             for (const double stops : {-2.0, 0.0, 2.0})
                 frames +=
                     quoted(test::writeSmallBracketFrame(
                         dir / ("frame" + std::to_string(static_cast<int>(stops) + 2) + ".jpg"), stops, 240, 160)) +
                     " ";
             return frames;
         },
         "hdr-out.png"},
    };
    for (const Case& c : cases) {
        const fs::path out = dir / c.output;
        const auto r = test::runCli("--quiet --settings " + quoted((dir / "settings").string()) + " " + c.inputs() +
                                    " " + quoted(out.string()));
        EXPECT_EQ(r.exitCode, 0) << c.name << "\n" << r.output;
        EXPECT_EQ(r.output, "") << c.name;
        EXPECT_TRUE(fs::is_regular_file(out)) << c.name;
    }
}

}  // namespace
