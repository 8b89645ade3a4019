#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "common/TestUtil.h"
#include "frame/Log.h"
#include "raw/ClippedMask.h"

namespace vusk {
namespace {

// RGGB: red at (0, 0), blue at (1, 1).
CfaColorTile bayerTile() {
    CfaColorTile tile;
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) tile.colors[y][x] = static_cast<std::uint8_t>((x % 2) + (y % 2));
    return tile;
}

// GRBG: green wherever x + y is even.
CfaColorTile greenFirstTile() {
    CfaColorTile tile;
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x)
            tile.colors[y][x] = static_cast<std::uint8_t>((x + y) % 2 == 0 ? 1 : (y % 2 == 0 ? 0 : 2));
    return tile;
}

struct CfaMask {
    std::vector<std::uint8_t> mask;
    float levels[3] = {};
};

CfaMask cfaMask(const std::vector<std::uint16_t>& pixels, int w, int h, float clipFraction,
                const CfaColorTile& tile = bayerTile()) {
    CfaMask out;
    out.mask.assign(pixels.size(), 0xEE);  // overwritten entirely
    buildClippedMaskCfa(pixels.data(), w, h, tile, 2, clipFraction, nullptr, out.mask.data(), out.levels);
    return out;
}

TEST(ClippedMask, LevelsFollowTheImagesRobustMaximum) {
    struct Case {
        const char* name;
        std::uint16_t base;
        std::uint16_t hot;  // one site at (5, 4), red
        int level;
    };
    const Case cases[] = {
        // Every preview byte 255: m = 65280.
        {"all clipped", 65535, 65535, 62016},
        // The 7 x 7 median drops the hot site: t = trunc(4096 * 0.95).
        {"one hot site", 4096, 65535, 3891},
    };
    const int w = 40, h = 30;
    for (const Case& c : cases) {
        std::vector<std::uint16_t> pixels(w * h, c.base);
        pixels[4 * w + 5] = c.hot;
        const CfaMask m = cfaMask(pixels, w, h, 0.95f);
        for (int ch = 0; ch < 3; ++ch) EXPECT_FLOAT_EQ(m.levels[ch], c.level / 65535.0f) << c.name;
        // Every site is at or above its level: marked, and every colour spread everywhere.
        EXPECT_TRUE(std::all_of(m.mask.begin(), m.mask.end(), [](std::uint8_t v) { return v == 15; })) << c.name;
    }
}

TEST(ClippedMask, ColourBitsSpreadThreeSitesAndTheSiteBitStays) {
    struct Case {
        int x, y;
    };
    // Inside, and in a corner where the spread must not read past the edges.
    const Case cases[] = {{10, 10}, {0, 0}, {29, 23}};
    const int w = 30, h = 24;
    for (const Case& c : cases) {
        std::vector<std::uint16_t> pixels(w * h, 4096);
        const int gx = c.x;
        pixels[c.y * w + gx] = 65535;
        // clipFraction 1.5 puts every level at 6144, above the rest of the data.
        const CfaMask m = cfaMask(pixels, w, h, 1.5f, greenFirstTile());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const bool near = std::abs(x - gx) <= 3 && std::abs(y - c.y) <= 3;
                const std::uint8_t expected = static_cast<std::uint8_t>((near ? 2 : 0) | (x == gx && y == c.y ? 8 : 0));
                ASSERT_EQ(m.mask[y * w + x], expected) << "site " << gx << "," << c.y << " at " << x << "," << y;
            }
    }
}

// An X-Trans tile: G G R G G B / G G B G G R / B R G R B G, then the same
// three rows with red and blue swapped.
CfaColorTile xtransTile() {
    static const char rows[6][7] = {"GGRGGB", "GGBGGR", "BRGRBG", "GGBGGR", "GGRGGB", "RBGBRG"};
    CfaColorTile tile;
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x)
            tile.colors[y][x] = static_cast<std::uint8_t>(rows[y][x] == 'R' ? 0 : rows[y][x] == 'G' ? 1 : 2);
    return tile;
}

TEST(ClippedMask, EverySiteHoldsTheColoursClippedWithinThreeSites) {
    // Scattered clipped sites on frames narrower than the spread, as wide as
    // one run of the marking and wider with a tail, on both patterns. Each
    // byte is checked against its definition: its own bit when the site is
    // clipped, and the colour bit of every clipped site at most three sites
    // away in both directions inside the frame.
    struct Case {
        int w, h;
        bool xtrans;
    };
    const Case cases[] = {{1, 1, false}, {2, 3, false}, {3, 2, true},  {4, 5, false},  {5, 4, true},   {6, 7, false},
                          {7, 6, true},  {8, 9, false}, {13, 8, true}, {48, 7, false}, {97, 12, true}, {50, 3, false}};
    for (const Case& c : cases) {
        const CfaColorTile tile = c.xtrans ? xtransTile() : bayerTile();
        std::vector<std::uint16_t> pixels(static_cast<std::size_t>(c.w) * c.h, 4096);
        std::uint32_t state = static_cast<std::uint32_t>(c.w * 31 + c.h);
        for (auto& v : pixels) {
            state = state * 1664525u + 1013904223u;
            if ((state >> 24) < 12) v = 65535;  // about one site in twenty
        }
        const CfaMask m = cfaMask(pixels, c.w, c.h, 1.5f, tile);
        // Clipped means at or above the colour's level, on the data's scale.
        auto clipped = [&](int x, int y) {
            return pixels[y * c.w + x] >= std::lround(m.levels[tile.at(x, y)] * 65535.0f);
        };
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                std::uint8_t expected = clipped(x, y) ? 8 : 0;
                for (int v = std::max(y - 3, 0); v <= std::min(y + 3, c.h - 1); ++v)
                    for (int u = std::max(x - 3, 0); u <= std::min(x + 3, c.w - 1); ++u)
                        if (clipped(u, v)) expected |= static_cast<std::uint8_t>(1 << tile.at(u, v));
                ASSERT_EQ(m.mask[y * c.w + x], expected) << c.w << "x" << c.h << " at " << x << "," << y;
            }
    }
}

TEST(ClippedMask, RgbDataCombinesItsChannels) {
    const int w = 20, h = 16;
    std::vector<PixelRGB<float>> pixels(w * h, PixelRGB<float>(0.2f, 0.2f, 0.2f));
    pixels[5 * w + 6] = PixelRGB<float>(1.0f, 0.2f, 1.0f);
    std::vector<std::uint8_t> mask(w * h, 0xEE);
    float levels[3];
    testing::internal::CaptureStdout();
    // Levels of 0.4: only the red and blue of (6, 5) reach them.
    buildClippedMaskRgb(pixels.data(), w, h, 2.0f, nullptr, mask.data(), levels);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(mask[5 * w + 6], 13);
    EXPECT_EQ(mask[8 * w + 9], 5);
    EXPECT_EQ(mask[9 * w + 6], 0);
}

TEST(ClippedMask, WhiteRgbDataShowsItsLevelsOnTheTerminalUnlessQuiet) {
    const int w = 12, h = 9;
    const std::string line = "maxR 0.950000 maxG 0.950000 maxB 0.950000";
    struct Case {
        bool echo;
        std::string terminal;
    } cases[] = {{true, line + "\n"}, {false, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.echo ? "echo on" : "echo off");
        std::vector<PixelRGB<float>> pixels(w * h, PixelRGB<float>(1.0f, 1.0f, 1.0f));
        std::vector<std::uint8_t> mask(w * h);
        float levels[3];
        test::TempDir dir;
        Log& log = processLog();
        log.Initialize();
        ASSERT_FALSE(log.CreateFileOutputStream(dir.path().string() + "/").empty());
        log.CreateDebugOutputStream();
        log.SetConsoleEcho(c.echo);
        testing::internal::CaptureStdout();
        buildClippedMaskRgb(pixels.data(), w, h, 0.95f, nullptr, mask.data(), levels);
        log.Flush();
        const std::string terminal = testing::internal::GetCapturedStdout();
        log.SetConsoleEcho(true);
        log.Shutdown();
        EXPECT_EQ(terminal, c.terminal);
        std::ifstream file(dir / "log_vusk.txt");
        const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        EXPECT_NE(text.find("] " + line + "\n"), std::string::npos) << text;
        EXPECT_FLOAT_EQ(levels[1], 0.95f);
        EXPECT_TRUE(std::all_of(mask.begin(), mask.end(), [](std::uint8_t v) { return v == 15; }));
    }
}

TEST(ClippedMask, UnclippedDataGivesAZeroMask) {
    // Levels of at least twice 768 lie above every sample of 1000 ... 1255.
    const int w = 40, h = 30;
    std::vector<std::uint16_t> pixels(static_cast<std::size_t>(w) * h);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint16_t>(1000 + (i * 7919) % 256);
    const CfaMask m = cfaMask(pixels, w, h, 2.0f);
    EXPECT_TRUE(std::all_of(m.mask.begin(), m.mask.end(), [](std::uint8_t v) { return v == 0; }));
}

TEST(ClippedMask, NarrowDataKeepsEveryColoursLevel) {
    // A preview cell per site would leave most red and blue cells empty: with
    // dark corners their median, and so their level, would be 0.
    const int w = 60, h = 40;
    std::vector<std::uint16_t> pixels(w * h, 4096);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if ((x < 12 || x >= w - 12) && (y < 12 || y >= h - 12)) pixels[y * w + x] = 100;
    const CfaMask m = cfaMask(pixels, w, h, 0.95f);
    for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(m.levels[c], 3891 / 65535.0f) << "colour " << c;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) ASSERT_EQ(m.mask[y * w + x], 0) << x << "," << y;
}

TEST(ClippedMask, CancelFlagThrows) {
    const int w = 16, h = 16;
    std::vector<std::uint16_t> pixels(w * h, 65535);
    std::vector<std::uint8_t> mask(w * h);
    float levels[3];
    const ImageProcessingStatus status(std::make_shared<bool>(true));
    EXPECT_THROW(buildClippedMaskCfa(pixels.data(), w, h, bayerTile(), 2, 0.95f, &status, mask.data(), levels),
                 ImageProcessingStatus::cancelException);
}

}  // namespace
}  // namespace vusk
