// `vusk` gives the same file for the same command, refuses a request it can
// judge without pixels before it reads its input, and leaves the files it
// touches as a user expects: a dangling link written through, a restart of
// the streamed road told once, no temporary file after quick signals.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/CubeFiles.h"
#include "common/TestUtil.h"
#include "io/JpegFixtures.h"
#include "tools/CliRun.h"

namespace vusk {
namespace {

namespace fs = std::filesystem;
using test::readFileBytes;
using test::runCli;
using test::RunResult;

std::size_t countOf(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

class CliDeterminismTest : public ::testing::Test {
protected:
    void SetUp() override {
        input = (dir / "in.jpg").string();
        test::writeRgbJpeg(input, 203, 61);
    }
    std::string folders() const { return "--settings " + test::quoted((dir / "settings").string()) + " "; }

    test::TempDir dir;
    std::string input;
};

// A cube that moves every colour, so that the look-up's conversions run.
void writeWarpCube(const fs::path& path) {
    test::writeCube(path, 9, [](float r, float g, float b) {
        return PixelRGB<float>(0.9f * r * r, 0.1f + 0.8f * g, 1.0f - 0.7f * b);
    });
}

// Every format written twice by the same command, a second apart (the clock
// then reads another second), gives the same bytes: no creation time of a
// profile or a file, no pixel that depends on how the threads split it.
TEST_F(CliDeterminismTest, TwoRunsOfOneCommandWriteTheSameBytes) {
    const fs::path cube = dir / "warp.cube";
    writeWarpCube(cube);
    const std::string effects = "--effect " + test::quoted("VUSKLUTMappingEffect:Texture=" + cube.string()) +
                                " --effect VUSKExposureEffect:Exposure=15 ";
    struct Case {
        const char* name;
        std::string options;
    };
    const Case cases[] = {
        {"a.jpg", ""}, {"b.tif", ""}, {"c.tif", "--bits 16 "}, {"d.png", ""}, {"e.png", "--bits 16 "},
    };
    std::vector<std::string> first;
    for (int round = 0; round < 2; ++round) {
        if (round == 1) std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        for (const Case& c : cases) {
            const std::string out = (dir / (std::to_string(round) + c.name)).string();
            const RunResult r =
                runCli("--quiet " + folders() + c.options + effects + test::quoted(input) + " " + test::quoted(out));
            ASSERT_EQ(r.exitCode, 0) << c.name << ": " << r.output;
            const std::string bytes = readFileBytes(out);
            ASSERT_FALSE(bytes.empty()) << c.name;
            if (round == 0)
                first.push_back(bytes);
            else
                EXPECT_TRUE(bytes == first[static_cast<std::size_t>(&c - cases)]) << c.name << " differs between runs";
        }
    }
}

// A request that can be judged without the picture is refused before INPUT
// is read (not one JPEG header is read, not even for the size), exit 2, one
// line, no output; the same line a run would fail with.
TEST_F(CliDeterminismTest, BadRequestsAreRefusedBeforeTheInputIsRead) {
    const std::string missingLut = (dir / "none.cube").string(), damagedLut = (dir / "damaged.cube").string();
    std::ofstream(damagedLut) << "LUT_3D_SIZE 4\n0.1 0.2\n";
    const std::string missingTexture = (dir / "none.png").string(), missingDcp = (dir / "none.dcp").string();
    const std::string damagedDcp = (dir / "damaged.dcp").string();
    std::ofstream(damagedDcp) << "no camera profile";
    // A preset whose second effect asks for a fog type there is not.
    const std::string preset = (dir / "foggy.qovra").string();
    std::ofstream(preset) << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>AdjustmentLayers</key><array>"
                             "<dict><key>Effects</key><array>"
                             "<dict><key>Identifier</key><string>VUSKExposureEffect</string><key>Parameters</key>"
                             "<dict><key>Exposure</key><dict><key>Value</key><real>15</real></dict></dict></dict>"
                             "<dict><key>Identifier</key><string>VUSKFogFilterEffect</string><key>Parameters</key>"
                             "<dict><key>FogType</key><dict><key>Value</key><real>100</real></dict></dict></dict>"
                             "</array><key>Enabled</key><true/></dict></array></dict></plist>";
    struct Case {
        std::string effect;  // or, when it starts with "--", the options
        std::string says;
    };
    const Case cases[] = {
        {"--preset " + test::quoted(preset),
         "cannot use preset " + preset + ": VUSKFogFilterEffect: \"FogType\" 100 selects no fog type"},
        {"VUSKLUTMappingEffect:Texture=" + missingLut, "cannot read LUT file \"" + missingLut + "\": no such file"},
        {"VUSKLUTMappingEffect:Texture=" + damagedLut, "cannot read LUT file \"" + damagedLut + "\""},
        {"VUSKFogFilterEffect:FogType=100", "\"FogType\" 100 selects no fog type"},
        {"VUSKSoftFocusFilterEffect:SoftFocusType=90", "\"SoftFocusType\" 90 selects no soft-focus type"},
        {"VUSKOrtonFilterEffect:OrtonType=80", "\"OrtonType\" 80 selects no Orton type"},
        {"VUSKRemoveColorCastEffect:RemovalMethod=70", "\"RemovalMethod\" 70 selects no removal method"},
        {"VUSKCrossProcessingEffect:EffectType=150", "\"EffectType\" 150 selects no cross-processing look"},
        {"VUSKTextureOverlayEffect:Texture=" + missingTexture,
         "cannot read texture file \"" + missingTexture + "\": no such file"},
        {"VUSKRawDevelopEffect:Texture=" + missingDcp,
         "cannot read camera profile \"" + missingDcp + "\": no such file"},
        {"VUSKRawDevelopEffect:Texture=" + damagedDcp, "cannot read camera profile \"" + damagedDcp + "\""},
    };
    const std::string decoderLog = (dir / "decoders.txt").string();
    // The sanitizer runtime of a sanitized build is then not the first library.
    const std::string preload =
        "LD_PRELOAD=" + test::quoted(VUSK_DECODER_COUNT_PATH) +
        " ASAN_OPTIONS=\"$ASAN_OPTIONS:verify_asan_link_order=0\" VUSK_TEST_DECODER_LOG=" + test::quoted(decoderLog) +
        " ";
    // The seam counts: a run that does read the input logs its headers.
    const std::string good = (dir / "good.jpg").string();
    RunResult r = runCli("--quiet " + folders() + "--effect VUSKExposureEffect:Exposure=10 " + test::quoted(input) +
                             " " + test::quoted(good),
                         preload);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    ASSERT_GT(countOf(readFileBytes(decoderLog), "jpeg_read_header"), 0u) << "the seam saw no decoder";
    for (const Case& c : cases) {
        fs::remove(decoderLog);
        const std::string out = (dir / "out.jpg").string();
        const std::string request = c.effect.rfind("--", 0) == 0 ? c.effect : "--effect " + test::quoted(c.effect);
        r = runCli(folders() + request + " " + test::quoted(input) + " " + test::quoted(out), preload);
        EXPECT_EQ(r.exitCode, 2) << c.effect << ": " << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << c.effect << ": " << r.output;
        EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << c.effect << ": " << r.output;
        EXPECT_EQ(r.output.find("opening"), std::string::npos) << c.effect << ": " << r.output;
        EXPECT_FALSE(fs::exists(out)) << c.effect;
        EXPECT_EQ(countOf(readFileBytes(decoderLog), "jpeg_read_header"), 0u) << c.effect << ": a decoder ran";
    }
}

// OUTPUT a link that names no file yet: the file it names is written and
// the link stays. A loop of links is refused.
TEST_F(CliDeterminismTest, ADanglingLinkAsOutputIsWrittenThrough) {
    fs::create_directory(dir / "results");
    const fs::path link = dir / "latest.jpg";
    fs::create_symlink("results/new.jpg", link);
    const RunResult r = runCli("--quiet " + folders() + test::quoted(input) + " " + test::quoted(link.string()));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(fs::is_regular_file(dir / "results" / "new.jpg"));
    EXPECT_TRUE(test::readImageFile(link.string()));

    // Links that lead round in a loop name no file: refused in words, and left as they are.
    fs::create_symlink("loop-b.jpg", dir / "loop-a.jpg");
    fs::create_symlink("loop-a.jpg", dir / "loop-b.jpg");
    const std::string loop = (dir / "loop-a.jpg").string();
    const RunResult refused = runCli("--quiet " + folders() + test::quoted(input) + " " + test::quoted(loop));
    EXPECT_EQ(refused.exitCode, 2) << refused.output;
    EXPECT_EQ(refused.output, "vusk: cannot write " + loop + ": its symbolic links lead round in a loop\n");
    EXPECT_TRUE(fs::is_symlink(loop));
}

// A damaged JPEG takes the streamed road until its damage shows, then the
// full road: the progress says once that the run starts again.
TEST_F(CliDeterminismTest, AStreamedRoadThatGivesUpSaysOnceThatItStartsAgain) {
    const std::string whole = (dir / "whole.jpg").string(), cut = (dir / "cut.jpg").string();
    test::writeRgbJpeg(whole, 640, 480);
    const std::string bytes = readFileBytes(whole);
    std::ofstream(cut, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size() * 7 / 10));
    const std::string out = (dir / "out.jpg").string();
    const RunResult r =
        runCli(folders() + "--effect VUSKExposureEffect:Exposure=20 " + test::quoted(cut) + " " + test::quoted(out));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(countOf(r.output, "starting again"), 1u) << r.output;
    // The restart line stands between the streamed road's lines and the full road's.
    const std::size_t restart = r.output.find("starting again");
    EXPECT_NE(r.output.find("writing " + out), std::string::npos) << r.output;
    EXPECT_LT(r.output.find("writing " + out), restart) << r.output;
    EXPECT_NE(r.output.find("writing " + out, restart), std::string::npos) << r.output;
    EXPECT_TRUE(fs::exists(out));
}

// Signals in quick succession during the write: a later one must not end
// the process before the first one's handler has removed the temporary file.
TEST_F(CliDeterminismTest, QuickSignalsLeaveNoTemporaryFile) {
    const std::string large = (dir / "large.jpg").string();
    test::writeRgbJpeg(large, 3000, 2000);
    for (int round = 0, tries = 0; round < 10; ++round) {
        const test::TempDir out;
        const pid_t pid = test::startCliSilently(
            {"--quiet", "--bits", "16", "--settings", (dir / "settings").string(), large, (out / "o.tif").string()});
        ASSERT_GE(pid, 0);
        // Into the write, where the file is large and takes longer to remove,
        // the process is held still, so the signals surely land before the
        // write ends however busy the machine is.
        EXPECT_TRUE(test::waitForTemporaryWrite(out.path(), std::chrono::milliseconds(1), 4u << 20))
            << "round " << round << ": the write was not seen";
        ::kill(pid, SIGSTOP);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, WUNTRACED), pid);
        if (!WIFSTOPPED(status)) {
            // The write ended before the stop: this round showed nothing.
            ASSERT_LT(++tries, 20) << "the write kept ending before it could be held";
            --round;
            continue;
        }
        // A burst: some signal lands while the first one's handler runs. The
        // process stays a zombie until waited for, so no other gets them.
        ::kill(pid, SIGTERM);
        ::kill(pid, SIGCONT);
        for (int i = 0; i < 200; ++i) {
            ::kill(pid, SIGTERM);
            ::usleep(5);
        }
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "round " << round << ", status " << status;
        EXPECT_TRUE(fs::is_empty(out.path())) << "round " << round << ": the temporary file stayed";
    }
}

}  // namespace
}  // namespace vusk
