// `vusk --preset`: the sample preset on a portrait, and presets that cannot
// be used.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "common/ImageMeans.h"
#include "common/TestUtil.h"
#include "tools/CliRun.h"

namespace vusk {
namespace {

using test::meanLuma;
using test::quoted;
using test::runCli;

// Both tests run the command line tool through runCli and judge it by its exit code, its printed
// text and the file it writes. The first compares the picture's mean luma before and after the
// preset; the second feeds in broken presets and expects the same kind of refusal for each. Each
// test keeps its settings and files in a temporary folder of its own. The line count is a count of
// newline characters, so text after the last newline adds nothing.
std::size_t lineCount(const std::string& text) {
    std::size_t n = 0;
    for (char c : text) n += c == '\n';
    return n;
}

const std::string kSamplePreset = std::string(VUSK_SOURCE_DIR) + "/samples/portrait-look.qovra";

TEST(PresetCli, TheSamplePresetBrightensAPortrait) {
    VUSK_REQUIRE_TESTDATA(photoPath, "photos/immich_curie_portrait.jpg");
    test::TempDir dir;
    const std::string photo = (dir / "photo.tif").string();
    ASSERT_TRUE(test::writeReducedCopy(photoPath.string(), photo, 400));
    // Read back from the reduced copy, so size and luma are compared with what the tool was given.
    const auto input = test::readImageFile(photo);
    ASSERT_TRUE(input);
    const std::string out = (dir / "out.tif").string();
    const auto r = runCli("--quiet --settings " + quoted((dir / "settings").string()) + " --preset " +
                          quoted(kSamplePreset) + " " + quoted(photo) + " " + quoted(out));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const auto result = test::readImageFile(out);
    ASSERT_TRUE(result);
    ASSERT_EQ(result->size(), input->size());
    // Its exposure layer lifts the picture more than its vignette takes.
    EXPECT_GT(meanLuma(*result), meanLuma(*input) + 0.01);
}

TEST(PresetCli, AnUnusablePresetIsOneLineAndExitTwo) {
    test::TempDir dir;
    std::ifstream sample(kSamplePreset, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(sample)), std::istreambuf_iterator<char>());
    // An unreadable sample leaves the text empty and stops the test here, before half of nothing
    // passes for a truncated preset.
    ASSERT_GT(text.size(), 200u);
    const std::string truncated = (dir / "truncated.qovra").string();
    // The unnamed stream closes at the end of the statement, so the file is complete before the
    // tool reads it.
    std::ofstream(truncated, std::ios::binary) << text.substr(0, text.size() / 2);
    const std::string noLayers = (dir / "no-layers.qovra").string();
    std::ofstream(noLayers)
        << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Other</key><true/></dict></plist>";
    const std::string input = std::string(VUSK_SOURCE_DIR) + "/samples/astronaut.jpg";
    const struct {
        const char* what;
        std::string preset;
    } cases[] = {{"truncated", truncated}, {"missing key", noLayers}, {"missing file", (dir / "none.qovra").string()}};
    for (const auto& c : cases) {
        // The path is the same for each case: a file wrongly written by one case would fail the
        // later ones too.
        const std::string out = (dir / "out.jpg").string();
        const auto r = runCli("--quiet --settings " + quoted((dir / "settings").string()) + " --preset " +
                              quoted(c.preset) + " " + quoted(input) + " " + quoted(out));
        EXPECT_EQ(r.exitCode, 2) << c.what << ": " << r.output;
        EXPECT_EQ(lineCount(r.output), 1u) << c.what << ": " << r.output;
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test.
        EXPECT_EQ(r.output.rfind("vusk: cannot use preset ", 0), 0u) << c.what << ": " << r.output;
        EXPECT_FALSE(std::filesystem::exists(out)) << c.what;
    }
}

}  // namespace
}  // namespace vusk
