// The check of the DNG tags that LibRaw and the demosaics take on trust: the
// X-Trans layouts it lets through are exactly those the X-Trans
// interpolation walks safely, the DNG reader refuses what it refuses, and
// camera profile tables with entries out of bounds are no tables. Beside it,
// a tag of numbers the DNG reader converts itself: a NaN in the
// linearization table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "common/DngWriter.h"
#include "common/TestUtil.h"
#include "profiles/DCPData.h"
#include "profiles/DngCameraProfile.h"
#include "raw/DngImageRead.h"
#include "raw/DngNegative.h"
#include "raw/DngTagCheck.h"
#include "raw/GreenEquilibrate.h"
#include "raw/XTransInterpolate.h"
#include "reader/ImageReader.h"

namespace vusk {
namespace {

struct Pattern {
    char at[6][6];
};

// The tile read from site (dx, dy) on, or mirrored or turned.
Pattern tileFrom(int dx, int dy, bool transposed = false, bool mirrored = false) {
    Pattern p;
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) {
            int sx = (x + dx) % 6, sy = (y + dy) % 6;
            if (transposed) std::swap(sx, sy);
            if (mirrored) sx = 5 - sx;
            p.at[y][x] = static_cast<char>(test::kXTransTile[sy][sx]);
        }
    return p;
}

// The 18 distinct ones: the tile repeats, red and blue swapped, 3 sites on.
std::vector<Pattern> acceptedLayouts() {
    std::vector<Pattern> layouts;
    for (int i = 0; i < 36; ++i) {
        const Pattern p = tileFrom(i % 6, i / 6);
        const auto same = [&](const Pattern& q) { return std::memcmp(p.at, q.at, sizeof p.at) == 0; };
        if (std::none_of(layouts.begin(), layouts.end(), same)) layouts.push_back(p);
    }
    return layouts;
}

TEST(DngTagCheck, XTransLayoutsAreTheTileFromAnySiteTurnedOrMirrored) {
    for (int i = 0; i < 36; ++i) {
        for (const bool transposed : {false, true})
            for (const bool mirrored : {false, true})
                EXPECT_TRUE(isXTransLayout(tileFrom(i % 6, i / 6, transposed, mirrored).at))
                    << i << " " << transposed << mirrored;
    }
    struct Case {
        const char* name;
        Pattern pattern;
    };
    Pattern cycling, swapped = tileFrom(0, 0), withThree = tileFrom(0, 0), allGreen = tileFrom(0, 0);
    for (int i = 0; i < 36; ++i) cycling.at[i / 6][i % 6] = static_cast<char>(i % 3);
    std::swap(swapped.at[0][0], swapped.at[0][2]);
    withThree.at[3][3] = 3;
    for (auto& row : allGreen.at) std::fill(std::begin(row), std::end(row), 1);
    for (const Case& c : {Case{"0, 1, 2 cycling", cycling}, Case{"two sites swapped", swapped},
                          Case{"a colour 3", withThree}, Case{"all green", allGreen}})
        EXPECT_FALSE(isXTransLayout(c.pattern.at)) << c.name;
}

// Whatever the check lets through, the interpolation and the fast demosaic
// fill every pixel and give a uniform plane back uniform, at the sizes where
// other layouts overflowed the heap (66 x 54) or never ended (400 x 300).
TEST(DngTagCheck, EveryAcceptedLayoutInterpolatesSafely) {
    struct Size {
        int w, h;
    };
    const std::vector<Pattern> layouts = acceptedLayouts();
    ASSERT_EQ(layouts.size(), 18u);
    for (const Pattern& layout : layouts) {
        for (const Size s : {Size{66, 54}, Size{400, 300}}) {
            const std::vector<float> plane(static_cast<std::size_t>(s.w) * s.h, 4321.0f);
            for (const int passes : {0, 1, 3}) {
                const float nan = std::numeric_limits<float>::quiet_NaN();
                std::vector<PixelRGB<float>> out(plane.size(), PixelRGB<float>(nan, nan, nan));
                if (passes == 0)
                    interpolateXTransFast(plane.data(), out.data(), s.w, s.h, layout.at);
                else
                    interpolateXTrans(plane.data(), out.data(), s.w, s.h, layout.at, passes);
                std::size_t off = 0;
                for (const PixelRGB<float>& p : out)
                    off += !(std::fabs(p.r - 4321.0f) < 0.05f && std::fabs(p.g - 4321.0f) < 0.05f &&
                             std::fabs(p.b - 4321.0f) < 0.05f);
                EXPECT_EQ(off, 0u) << s.w << " x " << s.h << ", passes " << passes;
            }
        }
    }
}

// The DNG reader reaches the same refusal on its own: the check runs where
// it parses the file's tags.
TEST(DngTagCheck, TheDngReaderRefusesWhatTheCheckRefuses) {
    ImageDataRGBf picture({30, 24}, SRGB);
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 30; ++x) picture.at(x, y) = {0.2f, 0.3f + 0.01f * x, 0.4f};
    test::DngOptions options;
    options.layout = test::CfaLayout::XTrans;
    options.rawTagFields[33421] = {3, 2, {8, 0, 8, 0}};  // CFARepeatPatternDim 8 x 8
    test::TempDir dir;
    const std::string path = (dir / "eight.dng").string();
    ASSERT_TRUE(test::writeDng(path, picture, options));
    EXPECT_EQ(dngFileTagProblem(path), "CFARepeatPatternDim of 8 x 8 (2 x 2 or 6 x 6 are read)");
    std::string reason;
    ImageReaderErrorCode code = OK;
    test::captureStderr([&] { code = std::get<0>(dngImageRead(path, &reason)); });
    EXPECT_EQ(code, READ_FAILED);
    EXPECT_EQ(reason, "damaged: CFARepeatPatternDim of 8 x 8 (2 x 2 or 6 x 6 are read)");

    // The reader's queries that LibRaw would answer (its parse of this file
    // fails hard) answer nothing.
    EXPECT_FALSE(ImageReader::instance().getThumbnail(path, 64, nullptr, nullptr));
    EXPECT_EQ(ImageReader::getPreciseColorDepth(path), 0);
    float temperature = 0.0f, tint = 0.0f;
    EXPECT_FALSE(ImageReader::getTemperatureAndTint(temperature, tint, path));
    const std::string renamed = (dir / "eight.nef").string();
    std::filesystem::copy_file(path, renamed);
    EXPECT_EQ(ImageReader::getImageSize(renamed), (_Size<int>{0, 0}));
}

// Entries out of bounds would reach the conversion of the shifted hue to a
// hue sector: the reader leaves such a table out, as a short one.
TEST(DngTagCheck, ProfileTablesOutOfBoundsAreNoTables) {
    DngCameraProfile tags;
    tags.colorMatrix1 = dng_matrix(3, 3);
    for (std::uint32_t i = 0; i < 3; ++i) tags.colorMatrix1[i][i] = 1.0;
    tags.calibrationIlluminant1 = 21;
    tags.hueSatDivisions[0] = 2;
    tags.hueSatDivisions[1] = 2;
    tags.hueSatDivisions[2] = 1;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        float hueShift, satScale, valScale;
        bool kept;
    };
    for (const Case& c : {Case{"sound", -57.0f, 3.7f, 2.0f, true}, Case{"half a turn", 180.0f, 0.0f, 16.0f, true},
                          Case{"-1e16 degrees", -1e16f, 1.0f, 1.0f, false}, Case{"NaN hue", nan, 1.0f, 1.0f, false},
                          Case{"negative scale", 0.0f, -0.5f, 1.0f, false},
                          Case{"infinite scale", 0.0f, 1.0f, std::numeric_limits<float>::infinity(), false}}) {
        tags.hueSatData1 = {0, 1, 1, c.hueShift, c.satScale, c.valScale, 0, 1, 1, 0, 1, 1};
        DCPData::profile_t profile;
        ASSERT_TRUE(DCPData::profileFromDngCameraProfile(profile, tags)) << c.name;
        EXPECT_EQ(profile.hueSatMap1 != nullptr, c.kept) << c.name;
    }
}

// LibRaw parses whatever begins with a TIFF byte order: so is a ".dng"
// checked, whatever its magic number says.
TEST(DngTagCheck, AFileNamedDngIsCheckedWhateverItsMagicNumber) {
    ImageDataRGBf picture({12, 8}, SRGB);
    test::DngOptions options;
    options.layout = test::CfaLayout::XTrans;
    options.rawTagFields[33421] = {3, 2, {5, 0, 6, 0}};
    std::vector<std::uint8_t> bytes = test::dngBytes(picture, options);
    test::TempDir dir;
    const auto problemOf = [&](const std::string& name) {
        std::ofstream(dir / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return dngFileTagProblem((dir / name).string());
    };
    EXPECT_EQ(problemOf("a.dng"), "CFARepeatPatternDim of 5 x 6 (2 x 2 or 6 x 6 are read)");
    EXPECT_EQ(problemOf("a.nef"), "CFARepeatPatternDim of 5 x 6 (2 x 2 or 6 x 6 are read)") << "a DNG by its tags";
    bytes[3] = 0xb8;
    EXPECT_EQ(problemOf("b.dng"), "not a TIFF magic number");
    // No DNG, and its own reader's to judge, but for its 36-value pattern
    // outside a 6 x 6 layout, which LibRaw's TIFF parser reaches in any raw
    // file and writes without end.
    const std::string stray =
        "a CFA pattern of 36 values at byte 190 that does not directly follow its 6 x 6 CFARepeatPatternDim";
    EXPECT_EQ(problemOf("b.nef"), stray);
    bytes[0] = bytes[1] = 0xff;
    EXPECT_EQ(problemOf("c.dng"), stray) << "no TIFF at all, with the same entry";
    // The same file with its dimensions 6 x 6 and no DNGVersion: a TIFF of
    // another raw format whose pattern is in place.
    options.rawTagFields.erase(33421);
    bytes = test::dngBytes(picture, options);
    // DNGVersion, four BYTEs, becomes another tag.
    for (std::size_t at = 8; at + 12 <= bytes.size(); ++at)
        if (bytes[at] == (50706 & 0xff) && bytes[at + 1] == (50706 >> 8) && bytes[at + 2] == 1 && bytes[at + 4] == 4)
            bytes[at] = 0;
    EXPECT_EQ(problemOf("d.nef"), "") << "no DNG, its pattern after its 6 x 6 dimensions";
    bytes[0] = bytes[1] = 0xff;
    EXPECT_EQ(problemOf("e.nef"), stray) << "no TIFF at all: no directory holds the pattern";
}

// A float table entry of NaN has no 16-bit value to convert to: it reads as 0.
TEST(DngTagCheck, ANaNInTheLinearizationTableReadsAsZero) {
    ImageDataRGBf picture({8, 6}, SRGB);
    test::DngOptions options;
    const float table[3] = {std::numeric_limits<float>::quiet_NaN(), 1000.0f, 70000.0f};
    std::vector<std::uint8_t> bytes(sizeof table);
    std::memcpy(bytes.data(), table, sizeof table);
    options.rawTagFields[50712] = {11, 3, bytes};  // LinearizationTable as FLOATs
    test::TempDir dir;
    const std::string path = (dir / "table.dng").string();
    ASSERT_TRUE(test::writeDng(path, picture, options));
    const std::unique_ptr<DngNegative> negative = openDngNegative(path);
    ASSERT_TRUE(negative);
    EXPECT_EQ(negative->linearization.table, (std::vector<std::uint16_t>{0, 1000, 65535}));
}

}  // namespace
}  // namespace vusk
