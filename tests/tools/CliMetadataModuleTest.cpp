// A library installed without its metadata module: a JPEG without metadata
// is read and written as always (the module is not even looked for); one
// whose EXIF data would turn it is taken as stored, and the log names the
// module that could not be loaded.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "common/TestUtil.h"
#include "core/LibraryModule.h"
#include "io/JpegFixtures.h"
#include "tools/CliRun.h"

namespace vusk {
namespace {

using test::quoted;
using test::RunResult;

// A log that does not exist reads as an empty string, because the iterator over an unopened stream
// is at its end from the start.
std::string readLog(const std::filesystem::path& settings) {
    std::ifstream in(settings / "Logs" / "log_vusk.txt", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(CliMetadataModule, WithoutTheModuleOnlyFilesWithMetadataLoseIt) {
    test::TempDir dir;
    const std::filesystem::path lonely = test::libraryAloneIn(dir.path());
    ASSERT_FALSE(lonely.empty());
    // Put in front of the command, the assignment holds for that one run; the space at the end
    // parts it from the program's name.
    const std::string alone = "LD_LIBRARY_PATH=" + quoted(lonely.string()) + " ";
    const struct {
        const char* what;
        int orientation;  // the EXIF orientation written, 0 for none
        // The stored picture is 24 x 16. Orientation 6 means a quarter turn, so the run that reads
        // it gives 16 x 24 and the run that cannot gives 24 x 16.
        _Size<int> withModule, withoutModule;
        bool moduleLookedFor;
    } cases[] = {
        {"no metadata", 0, {24, 16}, {24, 16}, false},
        {"turned by its EXIF data", 6, {16, 24}, {24, 16}, true},
    };
    for (const auto& c : cases) {
        const std::filesystem::path input = test::writeRgbJpeg(dir / "in.jpg", 24, 16, c.orientation);
        // Each case gets a folder of its own, settings-0 and settings-6, so a log line of one
        // cannot count for the other.
        const std::filesystem::path settings = dir / (std::string("settings-") + std::to_string(c.orientation));
        const std::string args = "--quiet --settings " + quoted(settings.string()) + " --effect " +
                                 quoted("VUSKExposureEffect:Exposure=20") + " " + quoted(input.string()) + " ";
        const std::string withPath = (dir / "with.tif").string(), withoutPath = (dir / "without.tif").string();
        RunResult r = test::runCli(args + quoted(withPath));
        ASSERT_EQ(r.exitCode, 0) << c.what << ": " << r.output;
        const std::string logBefore = readLog(settings);
        r = test::runCli(args + quoted(withoutPath), alone);
        ASSERT_EQ(r.exitCode, 0) << c.what << ": " << r.output;
        // Doing without the module is no failure: the run exits with 0 and prints nothing.
        EXPECT_EQ(r.output, "") << c.what;
        const std::string log = readLog(settings).substr(logBefore.size());
        // Both sides are bool, so the line must be there for orientation 6 and must be absent for
        // orientation 0.
        EXPECT_EQ(log.find("cannot load " + (lonely / kMetadataModule).string()) != std::string::npos,
                  c.moduleLookedFor)
            << c.what << ": " << log;

        const auto with = test::readImageFile(withPath), without = test::readImageFile(withoutPath);
        ASSERT_TRUE(with && without) << c.what;
        EXPECT_EQ(with->size(), c.withModule) << c.what;
        ASSERT_EQ(without->size(), c.withoutModule) << c.what;
        // Pixels are compared only where both runs should agree in size. In the turned case, row
        // 20 of the 16 x 24 picture has no counterpart among the other's 16 rows.
        if (c.withModule == c.withoutModule) {
            // The bytes are compared, without a tolerance, and counted, so a mismatch is reported
            // once with its extent out of 384 pixels.
            int differing = 0;
            for (int y = 0; y < with->height(); ++y)
                for (int x = 0; x < with->width(); ++x)
                    differing += std::memcmp(&with->at(x, y), &without->at(x, y), sizeof(PixelRGB<float>)) ? 1 : 0;
            EXPECT_EQ(differing, 0) << c.what;
        }
    }
}

}  // namespace
}  // namespace vusk
