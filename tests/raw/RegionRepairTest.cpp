#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <memory>
#include <vector>

#include "raw/ClippedGreenReconstruction.h"
#include "raw/FlaggedRegionExtraction.h"

namespace vusk {
namespace {

// Bit 1 of the flags: green clipped.
constexpr std::uint8_t kGreenFlag = 2;

std::vector<PixelARGB<float>> argbRamp(int w, int h) {
    std::vector<PixelARGB<float>> img(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img[y * w + x] = PixelARGB<float>(0.1f, 0.3f + 0.5f * x / w, 0.9f - 0.4f * y / h, 0.6f + 0.001f * (x % 7));
    return img;
}

std::vector<PixelRGB<float>> rgbRamp(int w, int h) {
    std::vector<PixelRGB<float>> img(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img[y * w + x] = PixelRGB<float>(0.3f + 0.5f * x / w, 0.9f - 0.4f * y / h, 0.6f + 0.001f * (x % 7));
    return img;
}

bool sameBits(const void* a, const void* b, std::size_t bytes) { return std::memcmp(a, b, bytes) == 0; }

TEST(FlaggedRegionExtraction, NoFlagOrEveryFlagLeavesTheImage) {
    const int w = 300, h = 200;
    struct Case {
        const char* name;
        std::uint8_t flag;
    };
    // Bits other than 1 are ignored.
    const Case cases[] = {{"none", 0}, {"other bits", 0xFD}, {"every pixel", kGreenFlag}, {"every byte", 0xFF}};
    for (const Case& c : cases) {
        auto img = argbRamp(w, h);
        const auto before = img;
        std::vector<std::uint8_t> flags(img.size(), c.flag);
        EXPECT_TRUE(extractFlaggedRegions(img.data(), flags.data(), w, h).empty()) << c.name;
        EXPECT_TRUE(sameBits(img.data(), before.data(), img.size() * sizeof img[0])) << c.name;

        auto rgb = rgbRamp(w, h);
        const auto rgbBefore = rgb;
        rebuildClippedGreen(rgb.data(), flags.data(), w, h, nullptr);
        EXPECT_TRUE(sameBits(rgb.data(), rgbBefore.data(), rgb.size() * sizeof rgb[0])) << c.name;
    }
}

TEST(FlaggedRegionExtraction, SmallBlockInALargeImageGivesOneDisk) {
    // ws = 1000, hs = 750: the block lands on at most one grid pixel, its own
    // boundary at distance 1, so one disc of radius 4, 16 at full size.
    const int w = 4000, h = 3000;
    std::vector<PixelARGB<float>> img(static_cast<std::size_t>(w) * h, PixelARGB<float>(0, 0.4f, 0.3f, 0.6f));
    std::vector<std::uint8_t> flags(img.size(), 0);
    for (int y = 1500; y < 1503; ++y)
        for (int x = 2000; x < 2003; ++x) flags[static_cast<std::size_t>(y) * w + x] = kGreenFlag;
    const auto disks = extractFlaggedRegions(img.data(), flags.data(), w, h);
    ASSERT_EQ(disks.size(), 1u);
    EXPECT_EQ(disks[0].radius, 16);
    EXPECT_EQ(disks[0].x, 2000);
    EXPECT_EQ(disks[0].y, 1500);
}

TEST(FlaggedRegionExtraction, RebuiltValueBlendsGreenByItsLevel) {
    // W = 512 makes the grid the image itself. Around the block red and blue
    // are c and green c + 0.25, so the rebuilt value is v = c + 0.25.
    struct Case {
        float c;
        float expected;  // green of a flagged pixel that held 0.25
    };
    const Case cases[] = {
        {0.5f, 0.5f},   // v = 0.75: halfway
        {0.75f, 1.0f},  // v = 1.0: all the way
        {0.2f, 0.25f},  // v = 0.45: below half the clip level, unchanged
    };
    const int w = 512, h = 48;
    for (const Case& c : cases) {
        std::vector<PixelARGB<float>> img(static_cast<std::size_t>(w) * h, PixelARGB<float>(0, c.c, c.c + 0.25f, c.c));
        std::vector<std::uint8_t> flags(img.size(), 0);
        for (int y = 20; y < 23; ++y)
            for (int x = 200; x < 203; ++x) {
                flags[y * w + x] = kGreenFlag;
                img[y * w + x].g = 0.25f;
            }
        const auto before = img;
        extractFlaggedRegions(img.data(), flags.data(), w, h);
        for (int i = 0; i < w * h; ++i) {
            const float expected = flags[i] != 0 ? c.expected : before[i].g;
            ASSERT_NEAR(img[i].g, expected, 1e-5f) << "c " << c.c << " at " << i % w << "," << i / w;
            ASSERT_EQ(img[i].r, before[i].r);
            ASSERT_EQ(img[i].b, before[i].b);
            ASSERT_EQ(img[i].a, before[i].a);
        }
    }
}

TEST(FlaggedRegionExtraction, ThreeAndFourFloatPixelsGiveTheSameResult) {
    // 900 columns make a 512-column grid, so the area means really resample.
    const int w = 900, h = 60;
    auto argb = argbRamp(w, h);
    std::vector<std::uint8_t> flags(argb.size(), 0);
    for (int y = 10; y < 30; ++y)
        for (int x = 100; x < 160; ++x) {
            flags[y * w + x] = kGreenFlag;
            argb[y * w + x].g = 0.5f + 0.002f * (x % 9);
        }
    std::vector<PixelRGB<float>> rgb(argb.size());
    for (std::size_t i = 0; i < argb.size(); ++i) rgb[i] = {argb[i].r, argb[i].g, argb[i].b};
    const auto argbDisks = extractFlaggedRegions(argb.data(), flags.data(), w, h);
    const auto rgbDisks = extractFlaggedRegions(rgb.data(), flags.data(), w, h);
    ASSERT_FALSE(argbDisks.empty());
    ASSERT_EQ(rgbDisks.size(), argbDisks.size());
    for (std::size_t k = 0; k < argbDisks.size(); ++k) {
        EXPECT_EQ(rgbDisks[k].x, argbDisks[k].x) << k;
        EXPECT_EQ(rgbDisks[k].y, argbDisks[k].y) << k;
        EXPECT_EQ(rgbDisks[k].radius, argbDisks[k].radius) << k;
        EXPECT_EQ(rgbDisks[k].offset, argbDisks[k].offset) << k;
    }
    for (std::size_t i = 0; i < argb.size(); ++i) ASSERT_EQ(rgb[i].g, argb[i].g) << i;
}

// A flat scene of (0.6, 0.8, 0.5) with a disc of green clipped to 0.5.
struct ClippedScene {
    int w, h;
    std::vector<PixelRGB<float>> img;
    std::vector<std::uint8_t> flags;

    ClippedScene(int w_, int h_, int cx, int cy, int radius, PixelRGB<float> scene = {0.6f, 0.8f, 0.5f})
        : w(w_), h(h_), img(static_cast<std::size_t>(w_) * h_, scene), flags(img.size(), 0) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
                if (d2 <= radius * radius) img[y * w + x].g = 0.5f;
                if (d2 <= (radius + 1) * (radius + 1)) flags[y * w + x] = kGreenFlag | 8;
            }
    }
};

TEST(ClippedGreenReconstruction, RebuildsGreenFromTheSurroundings) {
    // A textured dome whose green sits 0.2 above red and 0.1 above blue: the
    // offset from red plus blue is the same everywhere, so the rebuild is
    // exact up to the ring-by-ring estimate. Green is clipped at 1.
    const int w = 600, h = 300;
    std::vector<PixelRGB<float>> truth(w * h), img(w * h);
    std::vector<std::uint8_t> flags(w * h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float dx = (x - 300) / 300.0f, dy = (y - 150) / 150.0f;
            const float v = 1.3f - 0.7f * (dx * dx + dy * dy) + 0.05f * std::sin(x * 0.3f) * std::cos(y * 0.2f);
            truth[y * w + x] = {v - 0.2f, v, v - 0.1f};
            img[y * w + x] = {v - 0.2f, std::min(v, 1.0f), v - 0.1f};
        }
    // Bit 1 within three pixels of a site at 95 % of the clip level, as the mask marks it.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int j = -3; j <= 3 && flags[y * w + x] == 0; ++j)
                for (int i = -3; i <= 3; ++i)
                    if (truth[std::clamp(y + j, 0, h - 1) * w + std::clamp(x + i, 0, w - 1)].g >= 0.95f)
                        flags[y * w + x] = kGreenFlag;
    rebuildClippedGreen(img.data(), flags.data(), w, h, nullptr);
    double clippedError = 0.0, otherError = 0.0;
    int clipped = 0;
    for (int i = 0; i < w * h; ++i) {
        ASSERT_EQ(img[i].r, truth[i].r);
        ASSERT_EQ(img[i].b, truth[i].b);
        const double e = std::fabs(img[i].g - truth[i].g);
        if (truth[i].g > 1.0f) {
            clippedError += e;
            ++clipped;
        } else {
            otherError = std::max(otherError, e);
        }
    }
    ASSERT_GT(clipped, 10000);
    EXPECT_LT(clippedError / clipped, 0.01);
    EXPECT_LT(otherError, 0.05);
}

TEST(ClippedGreenReconstruction, ClippedGreenIsNeverLowered) {
    // A flat scene whose surroundings put the rebuilt value below the clipped
    // green: red and blue 0.3, green 0.45 around, 0.9 (clipped) inside.
    ClippedScene s(520, 200, 260, 100, 30, {0.3f, 0.45f, 0.3f});
    for (int i = 0; i < s.w * s.h; ++i)
        if ((s.flags[i] & kGreenFlag) != 0) s.img[i].g = 0.9f;
    const auto before = s.img;
    rebuildClippedGreen(s.img.data(), s.flags.data(), s.w, s.h, nullptr);
    for (int i = 0; i < s.w * s.h; ++i)
        if ((s.flags[i] & kGreenFlag) != 0) {
            ASSERT_GE(s.img[i].g, before[i].g) << i;
        }
}

TEST(ClippedGreenReconstruction, DarkSurroundingsKeepGreen) {
    // Rebuilt values below 0.5 on the 2 G scale leave green as it was.
    ClippedScene s(520, 120, 200, 60, 10, {0.1f, 0.15f, 0.1f});
    const auto before = s.img;
    rebuildClippedGreen(s.img.data(), s.flags.data(), s.w, s.h, nullptr);
    EXPECT_TRUE(sameBits(s.img.data(), before.data(), s.img.size() * sizeof s.img[0]));
}

TEST(ClippedGreenReconstruction, ChangedGreensAreListedAsTheyWere) {
    struct Case {
        const char* name;
        ClippedScene scene;
        float clippedGreen;  // the flagged greens' value; 0 keeps the scene's
    };
    // A rebuilt disc, one whose dark surroundings change nothing, one of
    // clipped greens above what the rebuild gives, which stay.
    Case cases[] = {
        {"rebuilt", ClippedScene(520, 200, 260, 100, 30), 0.0f},
        {"dark", ClippedScene(520, 120, 200, 60, 10, {0.1f, 0.15f, 0.1f}), 0.0f},
        {"kept", ClippedScene(520, 200, 260, 100, 30, {0.3f, 0.45f, 0.3f}), 0.9f},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.clippedGreen > 0.0f)
            for (std::size_t i = 0; i < c.scene.img.size(); ++i)
                if ((c.scene.flags[i] & kGreenFlag) != 0) c.scene.img[i].g = c.clippedGreen;
        ClippedScene plain = c.scene, listed = c.scene;
        rebuildClippedGreen(plain.img.data(), plain.flags.data(), plain.w, plain.h, nullptr);
        ChangedGreens changed;
        rebuildClippedGreen(listed.img.data(), listed.flags.data(), listed.w, listed.h, nullptr, &changed);
        // The list changes nothing of the result.
        ASSERT_TRUE(sameBits(plain.img.data(), listed.img.data(), plain.img.size() * sizeof plain.img[0]));
        ASSERT_EQ(changed.rows.size(), static_cast<std::size_t>(c.scene.h));
        for (int y = 0; y < c.scene.h; ++y) {
            const auto& row = changed.rows[static_cast<std::size_t>(y)];
            std::size_t next = 0;
            for (int x = 0; x < c.scene.w; ++x) {
                const std::size_t i = static_cast<std::size_t>(y) * c.scene.w + x;
                const float was = c.scene.img[i].g;
                if (next < row.size() && row[next].first == x) {
                    ASSERT_TRUE(sameBits(&row[next].second, &was, sizeof was)) << x << ", " << y;
                    ++next;
                } else {
                    // A green left off the list is the one it was.
                    ASSERT_TRUE(sameBits(&listed.img[i].g, &was, sizeof was)) << x << ", " << y;
                }
            }
            // Every entry is a column of the row, in order.
            ASSERT_EQ(next, row.size()) << y;
        }
    }
}

TEST(ClippedGreenReconstruction, NarrowImagesSkipDiscsOfRadiusZero) {
    // 100 wide: the outer ring's grid discs of radius 4 scale to 100 * 4 / 512 = 0;
    // their weights would be 0 / 0 and poison the sums of the inner discs.
    ClippedScene s(100, 60, 50, 30, 12);
    rebuildClippedGreen(s.img.data(), s.flags.data(), s.w, s.h, nullptr);
    for (const auto& p : s.img) {
        ASSERT_TRUE(std::isfinite(p.g));
        ASSERT_GE(p.g, 0.5f);
        ASSERT_LE(p.g, 0.85f);
    }
}

TEST(ClippedGreenReconstruction, SliverImagesKeepABoundedGrid) {
    // 16 x 20000: a 512-wide grid would be 640000 rows long.
    ClippedScene s(16, 20000, 8, 10000, 30);
    rebuildClippedGreen(s.img.data(), s.flags.data(), s.w, s.h, nullptr);
    for (const auto& p : s.img) ASSERT_TRUE(std::isfinite(p.g));
}

TEST(ClippedGreenReconstruction, CancelFlagThrowsBeforeAnyGreenIsWritten) {
    ClippedScene s(520, 200, 260, 100, 30);
    const auto before = s.img;
    const ImageProcessingStatus status(std::make_shared<bool>(true));
    EXPECT_THROW(rebuildClippedGreen(s.img.data(), s.flags.data(), s.w, s.h, &status),
                 ImageProcessingStatus::cancelException);
    EXPECT_TRUE(sameBits(s.img.data(), before.data(), s.img.size() * sizeof s.img[0]));
    // Every pixel flagged returns before any poll.
    std::vector<std::uint8_t> all(s.flags.size(), kGreenFlag);
    EXPECT_NO_THROW(rebuildClippedGreen(s.img.data(), all.data(), s.w, s.h, &status));
}

}  // namespace
}  // namespace vusk
