// `vusk` with the library but without its image codec module: the JPEG road,
// which decodes and encodes with libjpeg, works as with it; any other file
// fails as an unreadable one, and the log file names the module.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "common/TestUtil.h"
#include "tools/CliRun.h"

namespace vusk {
namespace {

using test::quoted;
using test::runCli;
using test::RunResult;

// One JPEG is run with the module and again without it, and the decoded pixels must agree exactly.
// Then a PNG input and a PNG output are tried without it, each with its own exit code and message.
// All runs share one settings folder, whose log is read at the end.
TEST(CliCodecModule, WithoutItAJpegRunsAndOtherFilesFailWithOneLine) {
    test::TempDir dir;
    const std::string sample = std::string(VUSK_SOURCE_DIR) + "/samples/astronaut.jpg";
    const std::string jpeg = (dir / "small.jpg").string(), png = (dir / "small.png").string();
    ASSERT_TRUE(test::writeReducedCopy(sample, jpeg, 64));
    ASSERT_TRUE(test::writeReducedCopy(sample, png, 64));
    const std::filesystem::path without = test::libraryAloneIn(dir.path(), {}, false);
    ASSERT_FALSE(without.empty());
    // Were the module still here, both JPEG runs would have it and their comparison would prove
    // nothing.
    ASSERT_FALSE(std::filesystem::exists(without / kCodecLibraryModule));
    const std::string settings = (dir / "settings").string();
    const std::string options = "--quiet --settings " + quoted(settings) + " --effect VUSKExposureEffect:Exposure=20 ";
    const std::string alone = "LD_LIBRARY_PATH=" + quoted(without.string()) + " ";

    const std::string withModule = (dir / "with.jpg").string(), withoutModule = (dir / "without.jpg").string();
    RunResult r = runCli(options + quoted(jpeg) + " " + quoted(withModule));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    r = runCli(options + quoted(jpeg) + " " + quoted(withoutModule), alone);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // A successful quiet run prints nothing, so the lacking module must not cause a warning
    // either.
    EXPECT_EQ(r.output, "");
    const auto expected = test::readImageFile(withModule), got = test::readImageFile(withoutModule);
    ASSERT_TRUE(expected && got);
    // The sizes must match before the memcmp, which takes its length from the first image alone
    // and would read past the end of a smaller second one.
    ASSERT_EQ(expected->size(), got->size());
    EXPECT_EQ(std::memcmp(expected->data(), got->data(), expected->size().area() * sizeof(PixelRGB<float>)), 0);

    // A file it cannot open is the user's input (2); one it cannot write fails the run (1).
    struct Case {
        const char* name;
        std::string input, output;
        int exitCode;
        const char* says;
    };
    const Case cases[] = {
        {"png in", png, (dir / "from-png.jpg").string(), 2, "cannot open"},
        {"png out", jpeg, (dir / "to.png").string(), 1, kNoCodecLibrary},
    };
    // Both cases use the reduced library folder; only the file that is a PNG changes sides.
    for (const auto& c : cases) {
        r = runCli(options + quoted(c.input) + " " + quoted(c.output), alone);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.name << ": " << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << c.name << ": " << r.output;
        EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << c.name << ": " << r.output;
        // A failed run must not leave an empty or half-written output behind.
        EXPECT_FALSE(std::filesystem::exists(c.output)) << c.name;
    }
    // Read after the failing runs, which write to this settings folder. A missing log gives an
    // empty string, so the search below fails.
    std::ifstream logFile(std::filesystem::path(settings) / "Logs" / "log_vusk.txt");
    const std::string log((std::istreambuf_iterator<char>(logFile)), std::istreambuf_iterator<char>());
    EXPECT_NE(log.find("cannot load " + (without / kCodecLibraryModule).string()), std::string::npos) << log;
}

}  // namespace
}  // namespace vusk
