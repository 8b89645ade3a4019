// What `vusk` says, and where: under --quiet the terminal is kept for its own
// lines (what the library and the decoders it calls write on the standard
// streams goes to the log file), a failure line shows no raw file bytes, and
// a stack that develops a raw file twice is warned of.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/DngWriter.h"
#include "common/TestUtil.h"
#include "core/Sanitizers.h"
#include "core/ImageData.h"
#include "tools/CliRun.h"

namespace fs = std::filesystem;
using namespace vusk;

namespace {

class CliWordsTest : public testing::Test {
protected:
    std::string quiet() const {
        return "--quiet --settings " + test::quoted(settings.path().string()) + " --resources " +
               test::quoted(resources.path().string()) + " ";
    }
    std::string log() const { return test::readFileBytes(settings / "Logs" / "log_vusk.txt"); }

    test::TempDir dir, settings, resources;
};

// A small picture in linear camera RGB with some detail in it.
ImageDataRGBf smallScene(int side) {
    ImageDataRGBf scene(_Size<int>{side, side}, TOLVA_RGB);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            scene.data()[static_cast<std::size_t>(y) * side + x] =
                PixelRGB<float>(0.1f + 0.6f * x / side, 0.2f + 0.5f * y / side, 0.3f + 0.1f * ((x + y) % 3));
    return scene;
}

}  // namespace

TEST_F(CliWordsTest, ASmallDngAndALookUpTableLeaveStandardErrorEmpty) {
    const fs::path dng = dir / "tiny.dng";
    ASSERT_TRUE(test::writeDng(dng.string(), smallScene(22), test::DngOptions{}));
    // Bare carriage returns: the reader notes the old line separator.
    const fs::path cube = dir / "old.cube";
    std::ofstream(cube, std::ios::binary) << "LUT_1D_SIZE 2\r0 0 0\r1 1 1\r";
    const std::string lut = " --effect " + test::quoted("VUSKLUTMappingEffect:Texture=" + cube.string());
    struct Case {
        const char* what;
        std::string args;
    };
    const Case cases[] = {
        {"raw", test::quoted(dng.string()) + " " + test::quoted((dir / "raw.jpg").string())},
        {"look-up table", test::quoted(dng.string()) + " " + test::quoted((dir / "lut.jpg").string()) + lut},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const test::StreamsResult r = test::runCliStreams(quiet() + c.args);
        EXPECT_EQ(r.exitCode, 0) << r.standardError;
        EXPECT_EQ(r.standardError, "");
        EXPECT_EQ(r.standardOutput, "");
    }
    // The reader's note is kept, in the log file.
    EXPECT_NE(log().find("INFO: This file uses non-compliant line separator \\r (0x0D)"), std::string::npos) << log();
}

TEST_F(CliWordsTest, FileBytesQuotedInAFailureAreShownAsEscapes) {
    // A binary property list whose one object has the unknown marker 0x0C.
    std::string plist = "bplist00";
    plist += '\x0C';
    plist += '\x08';  // the offset table: object 0 at byte 8
    plist += std::string(6, '\0') + '\x01' + '\x01';
    const auto big8 = [](unsigned value) { return std::string(7, '\0') + static_cast<char>(value); };
    plist += big8(1) + big8(0) + big8(9);
    const fs::path preset = dir / "odd.qovra";
    std::ofstream(preset, std::ios::binary) << plist;
    const std::string input = std::string(VUSK_SOURCE_DIR) + "/samples/astronaut.jpg";
    const test::StreamsResult r =
        test::runCliStreams(quiet() + "--preset " + test::quoted(preset.string()) + " " + test::quoted(input) + " " +
                            test::quoted((dir / "o.jpg").string()));
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.standardError, "vusk: cannot use preset " + preset.string() + ": Plist: unknown header \\x0C\n");
}

TEST_F(CliWordsTest, AStackThatDevelopsARawFileTwiceIsWarnedOf) {
    const fs::path dng = dir / "tiny.dng";
    ASSERT_TRUE(test::writeDng(dng.string(), smallScene(32), test::DngOptions{}));
    const std::string warning = "vusk: warning: the stack holds 2 raw developments: the picture is developed 2 times\n";
    struct Case {
        std::string effects;
        std::string standardError;
    };
    const Case cases[] = {
        {" --effect VUSKRawDevelopEffect --effect VUSKRawDevelopEffect", warning},
        // One development, asked for or added, is the usual road.
        {" --effect VUSKRawDevelopEffect", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.effects);
        const test::StreamsResult r = test::runCliStreams(quiet() + test::quoted(dng.string()) + " " +
                                                          test::quoted((dir / "o.jpg").string()) + c.effects);
        EXPECT_EQ(r.exitCode, 0) << r.standardError;
        EXPECT_EQ(r.standardError, c.standardError);
    }
}

TEST_F(CliWordsTest, WhatAPresetNamesThatTheLibraryDoesNotKnowIsWarnedOfWithTheNearestNames) {
    std::string text = test::readFileBytes(std::string(VUSK_SOURCE_DIR) + "/samples/portrait-look.qovra");
    const auto replace = [&](const std::string& from, const std::string& to) {
        const auto at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
    };
    replace("VUSKVibranceEffect", "VUSKVibrancEffect");
    replace("<key>Exposure</key>", "<key>Exposur</key>");
    const fs::path preset = dir / "misspelt.qovra";
    std::ofstream(preset, std::ios::binary) << text;
    const std::string input = std::string(VUSK_SOURCE_DIR) + "/samples/astronaut.jpg";
    const test::StreamsResult r =
        test::runCliStreams(quiet() + "--preset " + test::quoted(preset.string()) + " " + test::quoted(input) + " " +
                            test::quoted((dir / "o.jpg").string()));
    EXPECT_EQ(r.exitCode, 0) << r.standardError;
    const std::string named = "vusk: warning: preset " + preset.string() + ": ";
    EXPECT_EQ(r.standardError,
              named + "unknown effect VUSKVibrancEffect left out; did you mean VUSKVibranceEffect?\n" + named +
                  "effect VUSKExposureEffect has no parameter 'Exposur', left out; did you mean Exposure?\n");
}

TEST_F(CliWordsTest, LibjpegWarningsOfALossyDngGoToTheLogFileWhenQuiet) {
    VUSK_REQUIRE_TESTDATA(lossy, "raw/canon_eos_6d.dng");
    // Two bytes of its lossy sensor data changed: libjpeg, called by LibRaw,
    // warns of corrupt data and the picture still develops.
    std::string bytes = test::readFileBytes(lossy);
    ASSERT_GT(bytes.size(), 219242u);
    bytes[126176] = '\x23';
    bytes[219242] = '\xDE';
    const fs::path damaged = dir / "damaged.dng";
    std::ofstream(damaged, std::ios::binary) << bytes;
    const test::StreamsResult r =
        test::runCliStreams(quiet() + test::quoted(damaged.string()) + " " + test::quoted((dir / "o.jpg").string()));
    EXPECT_EQ(r.exitCode, 0) << r.standardError;
    EXPECT_EQ(r.standardError, "");
    EXPECT_NE(log().find("LibRaw: Corrupt JPEG data"), std::string::npos) << log();
}

TEST_F(CliWordsTest, APictureThatMemoryDoesNotHoldSaysHowMuchItNeeds) {
#if defined(VUSK_ADDRESS_SANITIZER) || defined(VUSK_THREAD_SANITIZER)
    GTEST_SKIP() << "a sanitizer's shadow memory does not fit under a limit of the address space";
#endif
    // A small JPEG whose header claims 16000 x 8000, within the size limits,
    // decoded with about a gigabyte of address space.
    const fs::path jpeg = dir / "claims.jpg";
    const std::string b = test::withClaimedJpegSize(
        test::readFileBytes(std::string(VUSK_SOURCE_DIR) + "/samples/astronaut.jpg"), 16000, 8000);
    std::ofstream(jpeg, std::ios::binary) << b;
    const test::StreamsResult r =
        test::runCliStreams(quiet() + test::quoted(jpeg.string()) + " " + test::quoted((dir / "o.jpg").string()) +
                                " --effect VUSKExposureEffect:Exposure=10",
                            "ulimit -v 1000000; ");
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.standardError, "vusk: cannot open " + jpeg.string() +
                                   ": not enough memory: the picture (16000 × 8000) needs about 2442 MB\n");
}
