// What `vusk` tells the user about an effect: why it failed, what it could
// not find, and where its diagnostic lines go; and that the folder a command
// runs in does not change its result.
#include <gtest/gtest.h>

#include <Magick++.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/TestUtil.h"
#include "frame/EffectIds.h"
#include "tools/CliRun.h"

namespace fs = std::filesystem;
using namespace vusk;
using test::runCli;
using test::RunResult;

namespace {

// Runs the command-line host with chosen effects and checks what a user can observe: exit code,
// terminal text, log file, files left behind and pixels written. The fixture draws a small input
// picture and gives the runs settings and resources folders of the test's own, so the log read
// back afterwards comes from these runs. The tests mostly count or match text in the two outputs,
// once with --quiet and once without. The last test compares pixels instead, running the same
// export from different current folders.
std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Counts matches that do not overlap, because the search resumes behind the last match: "aa"
// occurs twice in "aaaa". The part must not be empty, or the search would stay in place and the
// loop would not end.
std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// Directory iteration has no defined order, so the names are sorted to be comparable with a fixed
// list.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A small photo-like picture of the test's own.
void writePicture(const std::string& path, int width, int height) {
    initImageMagick();
    Magick::Image image(Magick::Geometry(static_cast<std::size_t>(width), static_cast<std::size_t>(height)),
                        Magick::Color("grey50"));
    // Magick++ images share their pixels by reference; this makes the image the sole owner before
    // single pixels are written.
    image.modifyImage();
    // Red rises from left to right from 0.1 to just under 0.9, green from top to bottom from 0.2
    // to just under 0.8. Blue cycles through five steps along x + y, from 0.5 to 0.74, which gives
    // the effects some fine texture to work on.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.pixelColor(
                static_cast<std::size_t>(x), static_cast<std::size_t>(y),
                Magick::ColorRGB(0.1 + 0.8 * x / width, 0.2 + 0.6 * y / height, 0.5 + 0.3 * ((x + y) % 5) / 5.0));
    image.write(path);
}

class CliEffectMessagesTest : public testing::Test {
protected:
    void SetUp() override {
        input = (dir / "in.png").string();
        writePicture(input, 48, 32);
    }
    // Settings and resources folders of the test's own (no face model among the resources).
    std::string folders() const {
        return "--settings " + test::quoted(settings.path().string()) + " --resources " +
               test::quoted(resources.path().string()) + " ";
    }
    // A log that does not exist reads as an empty string, so a count of 1 also proves that the
    // file was written.
    std::string logText() const { return readText(settings / "Logs" / "log_vusk.txt"); }

    // The folders are separate because tests depend on their contents: dir is listed to prove that
    // nothing was written, resources stays empty so that the face model is absent, and work takes
    // the helper files that would disturb either.
    test::TempDir dir, settings, resources, work;
    std::string input;
};

}  // namespace

TEST_F(CliEffectMessagesTest, AFailingEffectSaysWhyInOneLineAndWritesNothing) {
    const std::string missing = (work / "x.cube").string();
    const std::string damaged = (work / "damaged.cube").string();
    // The table announces 2 x 2 x 2 = 8 entries but holds one complete triple and a row of two
    // numbers. The temporary stream closes at the end of the statement, so the file is complete
    // before the host reads it.
    std::ofstream(damaged) << "LUT_3D_SIZE 2\n0 0 0\n1 1\n";
    struct Case {
        std::string effect, line;
    };
    // Each line is compared as a prefix of the output, which is why the damaged file's entry can
    // stop before the detailed reason.
    const Case cases[] = {
        {"VUSKLUTMappingEffect:Texture=" + missing,
         "vusk: VUSKLUTMappingEffect: cannot read LUT file \"" + missing + "\": no such file\n"},
        {"VUSKLUTMappingEffect:Texture=" + damaged,
         "vusk: VUSKLUTMappingEffect: cannot read LUT file \"" + damaged + "\": "},
        // Values inside the listed range that select nothing.
        {"VUSKRemoveColorCastEffect:RemovalMethod=30,Amount=50",
         "vusk: VUSKRemoveColorCastEffect: \"RemovalMethod\" 30 selects no removal method: values from 0 to below "
         "25 do\n"},
        {"VUSKCrossProcessingEffect:EffectType=120,Amount=50",
         "vusk: VUSKCrossProcessingEffect: \"EffectType\" 120 selects no cross-processing look: values from 0 to "
         "below 95 do\n"},
        {"VUSKFogFilterEffect:FogType=40,Amount=50",
         "vusk: VUSKFogFilterEffect: \"FogType\" 40 selects no fog type: values from 0 to below 15 do\n"},
    };
    for (const Case& c : cases) {
        for (const bool quiet : {true, false}) {
            SCOPED_TRACE(c.effect + (quiet ? " --quiet" : ""));
            const fs::path out = dir / "out.jpg";
            const RunResult r = runCli(std::string(quiet ? "--quiet " : "") + folders() + test::quoted(input) + " " +
                                       test::quoted(out.string()) + " --effect " + test::quoted(c.effect));
            EXPECT_EQ(r.exitCode, 2) << r.output;
            // Quiet, the reason is all there is; otherwise it follows the progress lines.
            const std::string last = r.output.substr(r.output.rfind('\n', r.output.size() - 2) + 1);
            // A result of 0 from rfind with position 0 means "starts with". The last line is found
            // by searching back from size - 2, which skips the closing newline: in "a\nb\n" the
            // search starts at index 2, finds the newline at 1 and leaves "b\n". With a single
            // line the search gives npos, and npos + 1 wraps to 0, the whole text.
            EXPECT_EQ((quiet ? r.output : last).rfind(c.line, 0), 0u) << r.output;
            // Progress lines start with "vusk: [", so one newline more than their number leaves
            // room for exactly one line of explanation. Three progress lines need four newlines; a
            // quiet run needs one.
            EXPECT_EQ(occurrences(r.output, "\n"), occurrences(r.output, "vusk: [") + 1) << r.output;
            // A function signature here would mean that an internal diagnostic line reached the
            // user.
            EXPECT_EQ(r.output.find("bool vusk::"), std::string::npos) << r.output;
            // Listing the whole folder also catches a partial or temporary file left beside the
            // output, which a check for out.jpg alone would miss.
            EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"in.png"}) << r.output;
        }
    }
}

TEST_F(CliEffectMessagesTest, DodgeAndBurnLinesGoToTheLogFileWhenQuiet) {
    struct Case {
        bool quiet;
        std::size_t onTerminal;
    };
    for (const Case c : {Case{true, 0}, Case{false, 1}}) {
        const RunResult r =
            runCli(std::string(c.quiet ? "--quiet " : "") + folders() + test::quoted(input) + " " +
                   test::quoted((dir / "out.png").string()) + " --effect VUSKDodgeBurnEffect:Strength=20");
        ASSERT_EQ(r.exitCode, 0) << r.output;
        EXPECT_EQ(occurrences(r.output, "DodgeBurn amount:"), c.onTerminal) << r.output;
        // Both runs share one settings folder. A count of 1 after the second run therefore also
        // requires that the first run's line is gone from the log.
        EXPECT_EQ(occurrences(logText(), "DodgeBurn amount:1.000 x:0.000 y:0.000 R:0.000 S:20.000"), 1u) << logText();
    }
}

TEST_F(CliEffectMessagesTest, AFaceEffectWithoutTheFaceModelSaysOnceWhyNoFaceIsFound) {
    // Large enough for the face effect to look for faces.
    const std::string portrait = (dir / "portrait.png").string();
    writePicture(portrait, 400, 320);
    const std::string warning = "warning: no face can be found: the face-landmark model " +
                                (resources / "face_model_68.dat").string() + " is absent";
    // Two layers of the effect look for faces twice.
    const std::string effects = " --effect " + test::quoted(test::testStrengthSpec(effect_id::VUSKFaceEffect)) +
                                " --effect " + test::quoted(test::testStrengthSpec(effect_id::VUSKFaceEffect));
    struct Case {
        bool quiet;
        std::size_t onTerminal;
    };
    for (const Case c : {Case{false, 1}, Case{true, 0}}) {
        SCOPED_TRACE(c.quiet ? "--quiet" : "");
        const RunResult r = runCli(std::string(c.quiet ? "--quiet " : "") + folders() + test::quoted(portrait) + " " +
                                   test::quoted((work / "out.png").string()) + effects);
        ASSERT_EQ(r.exitCode, 0) << r.output;
        // The newline in the searched text pins the end of the message: nothing may follow the
        // word "absent" on that line.
        EXPECT_EQ(occurrences(r.output, warning + "\n"), c.onTerminal) << r.output;
        EXPECT_EQ(occurrences(logText(), warning), 1u) << logText();
    }
}

TEST_F(CliEffectMessagesTest, PerEffectSettingsFilesComeOnlyFromTheNamedFolder) {
    // A settings file that changes what dynamic contrast does.
    const fs::path config = work / "config";
    fs::create_directories(config);
    const std::string tuning = R"({"amount_limit": 0.05, "histogram_bins_number": 4, "heq_grid_size": 2})";
    // The same tuning lies in two places: in work, which serves as a current folder below, and in
    // config, which is reached through the settings tree. Just the second may change the result.
    std::ofstream(work / "VUSKDynamicContrastEffect.json") << tuning;
    std::ofstream(config / "VUSKDynamicContrastEffect.json") << tuning;
    const fs::path tree = work / "tree.json";
    std::ofstream(tree) << R"({"effects_config_dir": ")" + config.string() + R"("})";
    const fs::path plain = dir / "plain.tif", inFolder = dir / "in-folder.tif", named = dir / "named.tif";
    const std::string effect =
        " --effect " + test::quoted(test::testStrengthSpec(effect_id::VUSKDynamicContrastEffect));
    // The pixels written (the file may carry the time it was written).
    const auto run = [&](const std::string& setup, const fs::path& out) {
        // Sixteen bits keep small differences that rounding to eight bits could hide. The setup
        // text goes before the command in the shell, so it can change the folder or set a variable
        // for this run.
        const RunResult r = runCli(
            "--quiet --bits 16 " + folders() + test::quoted(input) + " " + test::quoted(out.string()) + effect, setup);
        // An ASSERT macro returns without a value and cannot be used in a lambda that returns
        // pixels. A failed run is recorded here and goes on to the read below.
        EXPECT_EQ(r.exitCode, 0) << setup << "\n" << r.output;
        const auto pixels = test::readImageFile(out.string());
        return pixels ? std::vector<PixelRGB<float>>(pixels->data(), pixels->data() + pixels->area())
                      : std::vector<PixelRGB<float>>();
    };
    const auto fromEmptyFolder = run("cd " + test::quoted(settings.path().string()) + " && ", plain);
    const auto fromFolderWithFile = run("cd " + test::quoted(work.path().string()) + " && ", inFolder);
    const auto fromNamedFolder = run(
        "cd " + test::quoted(settings.path().string()) + " && VUSK_SETTINGS_FILE=" + test::quoted(tree.string()) + " ",
        named);
    // An unreadable file gives an empty vector, and two empty vectors would compare equal.
    // Requiring 48 x 32 = 1536 pixels rules that out.
    ASSERT_EQ(fromEmptyFolder.size(), 48u * 32u);
    EXPECT_TRUE(fromFolderWithFile == fromEmptyFolder) << "the current folder's file changed the result";
    // This is the control for the check above: it shows that the tuning does change the picture
    // when it is read, so equality there means that the file was ignored.
    EXPECT_FALSE(fromNamedFolder == fromEmptyFolder) << "the named folder's file had no effect";
}
