// A library installed without its image filter module: an export of
// per-pixel effects is written as always (the module is not even looked
// for); an effect that needs a filter fails as a failing filter does, with
// the reason on the log file, and never brings the program down.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "common/TestUtil.h"
#include "core/Imgproc.h"
#include "io/JpegFixtures.h"
#include "tools/CliRun.h"

namespace vusk {
namespace {

using test::quoted;
using test::RunResult;

TEST(CliImgprocModule, WithoutTheModuleOnlyEffectsThatFilterFail) {
    test::TempDir dir;
    const std::filesystem::path input = test::writeRgbJpeg(dir / "in.jpg", 96, 64);
    const std::filesystem::path lonely = test::libraryAloneIn(dir.path());
    ASSERT_FALSE(lonely.empty());
    std::filesystem::remove(lonely / imgproc::kModule);
    const std::string missing =
        "the image filters are not available: cannot load " + (lonely / imgproc::kModule).string();

    const struct {
        const char* effect;
        bool filters;  // whether the effect needs the module
    } cases[] = {
        {"VUSKExposureEffect:Exposure=20", false},
        {"VUSKSharpenEffect:Amount=50", true},
    };
    for (const auto& c : cases) {
        // A settings folder for each run, so that a log holds its run alone.
        const std::string index = std::to_string(&c - cases);
        const auto args = [&](const char* run, const std::string& output) {
            const std::filesystem::path settings = dir / (run + index);
            return "--quiet --settings " + quoted(settings.string()) + " --effect " + quoted(c.effect) + " " +
                   quoted(input.string()) + " " + quoted(output);
        };
        const std::string withPath = (dir / "with.tif").string(), withoutPath = (dir / "without.tif").string();
        RunResult r = test::runCli(args("with-", withPath));
        ASSERT_EQ(r.exitCode, 0) << c.effect << ": " << r.output;
        r = test::runCli(args("without-", withoutPath), "LD_LIBRARY_PATH=" + quoted(lonely.string()) + " ");
        const std::string log = test::readFileBytes(dir / ("without-" + index) / "Logs" / "log_vusk.txt");
        EXPECT_EQ(log.find(missing) != std::string::npos, c.filters) << c.effect << ": " << log;
        if (c.filters) {
            // The effect's own failure: an exit, not a signal, and the reason told.
            EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 1) << c.effect << ": " << r.exitCode;
            EXPECT_NE(r.output.find("the image filters are not available"), std::string::npos) << r.output;
            continue;
        }
        ASSERT_EQ(r.exitCode, 0) << c.effect << ": " << r.output;
        EXPECT_EQ(r.output, "") << c.effect;
        const auto with = test::readImageFile(withPath), without = test::readImageFile(withoutPath);
        ASSERT_TRUE(with && without) << c.effect;
        ASSERT_EQ(with->size(), without->size()) << c.effect;
        EXPECT_EQ(std::memcmp(with->data(), without->data(),
                              static_cast<std::size_t>(with->area()) * sizeof(PixelRGB<float>)),
                  0)
            << c.effect;
    }
}

}  // namespace
}  // namespace vusk
