// What a small JPEG export with a per-pixel effect loads: none of the
// libraries that only filters, debug text, thumbnails or the codec library
// need, so a host that works on many small pictures does not pay for them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/TestUtil.h"
#include "core/Sanitizers.h"
#include "io/JpegFixtures.h"
#include "tools/CliRun.h"

namespace vusk {
namespace {

using test::quoted;

// The libraries whose names the loader's trace of one run of vusk with args
// holds, as the text of the trace.
std::string loadsOfRun(const test::TempDir& dir, const std::string& effect) {
    const std::filesystem::path input = test::writeRgbJpeg(dir / "in.jpg", 64, 64);
    const std::filesystem::path trace = dir / "loads";
    const std::string args = "--quiet --settings " + quoted((dir / "settings").string()) + " --effect " +
                             quoted(effect) + " " + quoted(input.string()) + " " + quoted((dir / "out.jpg").string());
    // The loader names every object it initialises; its trace goes to files
    // trace.<pid>.
    const test::RunResult r = test::runCli(args, "LD_DEBUG=libs LD_DEBUG_OUTPUT=" + quoted(trace.string()) + " ");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::string loads;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        if (entry.path().filename().string().rfind("loads.", 0) == 0) loads += test::readFileBytes(entry.path());
    EXPECT_NE(loads.find("calling init: "), std::string::npos) << "no loader trace";
    EXPECT_NE(loads.find("libvusk.so"), std::string::npos) << loads;
    return loads;
}

TEST(CliStartupLibraries, AJpegExposureLoadsNoFilterTextThumbnailOrCodecLibrary) {
    test::TempDir dir;
    const std::string loads = loadsOfRun(dir, "VUSKExposureEffect:Exposure=20");
    std::vector<std::string> unwanted = {
        "libvusk_imgproc.so", "libfreetype", "libvusk_glyphs.so", "libboost_timer",  "libboost_chrono",
        "libvusk_magick.so",  "libMagick",   "libexif",           "libvusk_exif.so",
    };
#ifndef VUSK_ADDRESS_SANITIZER
    // The sanitizer build's type checks name OpenCV's feature types, whose
    // library brings imgproc with it.
    unwanted.push_back("libopencv_imgproc");
#endif
    for (const std::string& name : unwanted) EXPECT_EQ(loads.find(name), std::string::npos) << name;
}

// A stack that is not per pixel is written from the whole result, by the
// library's own libjpeg writer: the codec library stays out of that road too.
TEST(CliStartupLibraries, AJpegWrittenFromAWholeResultLoadsNoCodecLibrary) {
    test::TempDir dir;
    const std::string loads = loadsOfRun(dir, "VUSKDenoiseEffect:Fine=50");
    for (const std::string name : {"libvusk_magick.so", "libMagick"})
        EXPECT_EQ(loads.find(name), std::string::npos) << name;
}

}  // namespace
}  // namespace vusk
