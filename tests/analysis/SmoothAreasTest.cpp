// The smooth-area detector: regions of small luma steps, the size rule, the
// holes between regions, and floods over a whole large picture.
#include <gtest/gtest.h>

#include <Magick++.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include "analysis/SmoothAreas.h"
#include "common/TestUtil.h"

using namespace vusk;

namespace {

using Picture = std::vector<PixelARGB<float>>;

Picture picture(int w, int h, const std::function<float(int, int)>& grey) {
    Picture p(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float v = grey(x, y);
            p[static_cast<std::size_t>(y) * w + x] = {0.0f, v, v, v};
        }
    return p;
}

// Alternating values: every neighbour differs by far more than any tolerance.
float rough(int x, int y) { return (x + y) % 2 ? 0.2f : 0.8f; }

// Nine values in a 3 x 3 pattern, 0.1 apart: no two 8-neighbours are equal.
float distinct(int x, int y) { return 0.1f * static_cast<float>(x % 3 + 3 * (y % 3)); }

int markedCount(const Picture& mask) {
    int n = 0;
    for (const auto& p : mask) n += p.a == 1.0f;
    return n;
}

}  // namespace

TEST(SmoothAreasTest, RegionsHolesAndTheirSizes) {
    struct Case {
        const char* name;
        int w, h;
        std::function<float(int, int)> grey;
        float t;
        int marked;
    };
    const Case cases[] = {
        // 3000 flat pixels around a rough 10 x 10 patch: the patch is a hole.
        {"hole inside", 60, 50,
         [](int x, int y) { return x >= 25 && x < 35 && y >= 20 && y < 30 ? rough(x, y) : 0.5f; }, 0.0f, 3000},
        // 60 flat columns (3000 pixels) beside 45 rough ones (2250 > 2000 pixels).
        {"rough side", 105, 50, [](int x, int y) { return x < 60 ? 0.5f : rough(x, y); }, 0.0f, 3000},
        // With 40 rough columns the rough side is 2000 pixels: a hole too.
        {"hole at the edge", 100, 50, [](int x, int y) { return x < 60 ? 0.5f : rough(x, y); }, 0.0f, 5000},
        // A gentle ramp is one region when its step is within the tolerance.
        {"ramp within", 100, 50, [](int x, int) { return 0.0005f * static_cast<float>(x); }, 0.001f, 5000},
        {"ramp beyond", 100, 50, [](int x, int) { return 0.002f * static_cast<float>(x); }, 0.001f, 0},
        // Two flat halves of different grey: each region is large enough.
        {"two regions", 100, 50, [](int x, int) { return x < 50 ? 0.3f : 0.6f; }, 0.0f, 5000},
        // Flat halves of 1500 pixels each are too small, and together they are no hole.
        {"small halves", 60, 50, [](int x, int) { return x < 30 ? 0.3f : 0.6f; }, 0.0f, 0},
        {"all rough", 60, 50, rough, 0.1f, 0},
        {"small picture", 40, 40, rough, 0.0f, 1600},
        {"uniform", 60, 50, [](int, int) { return 0.7f; }, 0.0f, 3000},
        // Diagonal neighbours of a checkerboard are equal: two regions of 2500.
        {"checkerboard", 100, 50, rough, 0.1f, 5000},
        // Every pixel differs from all of its eight neighbours.
        {"all distinct", 60, 50, distinct, 0.05f, 0},
        {"distinct patch of 500", 100, 80,
         [](int x, int y) { return x >= 30 && x < 55 && y >= 20 && y < 40 ? distinct(x, y) : 0.95f; }, 0.05f, 8000},
        {"distinct patch of 3000", 100, 80,
         [](int x, int y) { return x >= 20 && x < 80 && y >= 10 && y < 60 ? distinct(x, y) : 0.95f; }, 0.05f, 5000},
        // A NaN luma never stops a flood: the column joins the two small halves.
        {"NaN column", 61, 50, [](int x, int) { return x < 30    ? 0.3f
                                                       : x == 30 ? std::nanf("")
                                                                 : 0.6f; }, 0.0f, 3050},
        // A negative step acts as its size.
        {"ramp, negative step", 100, 50, [](int x, int) { return 0.0005f * static_cast<float>(x); }, -0.001f, 5000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Picture src = picture(c.w, c.h, c.grey);
        Picture dst = picture(c.w, c.h, [](int, int) { return 0.25f; });
        for (auto& p : dst) p.a = -1.0f;
        detectSmoothAreas(src.data(), dst.data(), c.w, c.h, c.t, 2000, 2000);
        for (const auto& p : dst) {
            ASSERT_TRUE(p.a == 0.0f || p.a == 1.0f);
            ASSERT_EQ(p.g, 0.25f) << "only the a channel is written";
        }
        EXPECT_EQ(markedCount(dst), c.marked);
        // The plane form reads the same lumas from RGB pixels.
        std::vector<PixelRGB<float>> rgb;
        for (const auto& p : src) rgb.emplace_back(p.r, p.g, p.b);
        std::vector<float> mask(src.size(), -1.0f);
        detectSmoothAreas(rgb.data(), mask.data(), c.w, c.h, c.t, 2000, 2000);
        for (std::size_t i = 0; i < mask.size(); ++i) ASSERT_EQ(mask[i], dst[i].a) << "pixel " << i;
    }
}

TEST(SmoothAreasTest, TheSizeLimitsAreInclusive) {
    // 60 x 50 in two flat halves of 1500 pixels.
    const Picture src = picture(60, 50, [](int x, int) { return x < 30 ? 0.3f : 0.6f; });
    Picture dst(src.size());
    struct Case {
        int minRegion, maxHole, marked;
    };
    const Case cases[] = {{1500, 0, 3000}, {1501, 2999, 0}, {1501, 3000, 3000}};
    for (const Case& c : cases) {
        detectSmoothAreas(src.data(), dst.data(), 60, 50, 0.0f, c.minRegion, c.maxHole);
        EXPECT_EQ(markedCount(dst), c.marked) << c.minRegion << ", " << c.maxHole;
    }
}

TEST(SmoothAreasTest, FloodsCountTheirPixelsAndSkipLabelledSeeds) {
    const std::vector<float> luma = {0.1f, 0.1f, 0.9f, 0.1f, 0.9f, 0.9f};  // 3 x 2
    std::vector<std::int32_t> labels(6, 0);
    std::int32_t count = 0;
    FloodStacks stacks;
    EXPECT_EQ(growSmoothRegion(luma.data(), labels.data(), 3, 2, 0, 0, count, 0.0f, stacks), 3);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(growSmoothRegion(luma.data(), labels.data(), 3, 2, 1, 0, count, 0.0f, stacks), 0);
    EXPECT_EQ(growSmoothRegion(luma.data(), labels.data(), 3, 2, 2, 0, count, 0.0f, stacks), 3);
    EXPECT_EQ(labels, (std::vector<std::int32_t>{1, 1, 2, 1, 2, 2}));

    std::vector<std::int32_t> marks = {1, 0, 1, 0, 1, 0};
    count = 1;
    EXPECT_EQ(labelUnmarkedComponent(marks.data(), 3, 2, 1, 0, count, stacks), 3) << "diagonals connect";
    EXPECT_EQ(marks, (std::vector<std::int32_t>{1, 2, 1, 2, 1, 2}));
}

// The mask by single floods over the whole picture, one after another: the
// detection must mark the same pixels however it splits the work.
std::vector<float> maskByWholeFloods(const Picture& src, int w, int h, float t, int minRegion, int maxHole) {
    const std::size_t n = src.size();
    std::vector<float> luma(n);
    for (std::size_t i = 0; i < n; ++i) luma[i] = (src[i].r * 0.299f + src[i].g * 0.587f) + src[i].b * 0.114f;
    std::vector<std::int32_t> labels(n, 0), sizes(n + 2, 0);
    std::int32_t count = 0;
    FloodStacks stacks;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (const auto k = growSmoothRegion(luma.data(), labels.data(), w, h, x, y, count, t, stacks))
                sizes[count] = k;
    for (auto& l : labels) l = sizes[l] >= minRegion;
    std::fill(sizes.begin(), sizes.end(), 0);
    count = 1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (const auto k = labelUnmarkedComponent(labels.data(), w, h, x, y, count, stacks)) sizes[count] = k;
    std::vector<float> mask(n);
    for (std::size_t i = 0; i < n; ++i) mask[i] = labels[i] == 1 || sizes[labels[i]] <= maxHole ? 1.0f : 0.0f;
    return mask;
}

TEST(SmoothAreasTest, PiecesThatWindThroughManyRowsAreMeasuredWhole) {
    // Shapes that leave and re-enter rows, joined only through diagonals,
    // or cut into many small pieces, on pictures of many rows.
    struct Case {
        const char* name;
        int w, h;
        std::function<float(int, int)> grey;
        float t;
        int minRegion, maxHole;
    };
    const auto serpentine = [](int x, int y) {
        // Walls one pixel wide, each open at alternate ends: one long corridor.
        if (y % 4 != 3) return 0.5f;
        return (y / 4) % 2 ? (x == 0 ? 0.5f : 0.9f) : (x == 39 ? 0.5f : 0.9f);
    };
    const auto diagonals = [](int x, int y) { return (x + y) % 5 == 0 ? 0.3f : 0.7f + 0.05f * ((x * 7 + y) % 3); };
    const auto speckles = [](int x, int y) {
        const unsigned v = static_cast<unsigned>(x) * 73856093u ^ static_cast<unsigned>(y) * 19349663u;
        return (v >> 7) % 4 == 0 ? 0.6f : 0.2f + 0.01f * static_cast<float>((v >> 11) % 3);
    };
    const Case cases[] = {
        {"one corridor through every row", 40, 600, serpentine, 0.0f, 10000, 30},
        {"diagonal lines", 90, 300, diagonals, 0.0f, 80, 20},
        {"diagonal lines, a looser step", 90, 300, diagonals, 0.06f, 80, 20},
        {"speckles", 120, 257, speckles, 0.015f, 30, 12},
        {"speckles, the pieces counted small", 120, 257, speckles, 0.0f, 5, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Picture src = picture(c.w, c.h, c.grey);
        Picture dst(src.size());
        detectSmoothAreas(src.data(), dst.data(), c.w, c.h, c.t, c.minRegion, c.maxHole);
        const std::vector<float> expected = maskByWholeFloods(src, c.w, c.h, c.t, c.minRegion, c.maxHole);
        int marked = 0;
        for (std::size_t i = 0; i < src.size(); ++i) {
            ASSERT_EQ(dst[i].a, expected[i]) << "pixel " << i;
            marked += expected[i] == 1.0f;
        }
        EXPECT_GT(marked, 0);
        EXPECT_LT(marked, static_cast<int>(src.size()));
        // From an RGB picture, and from its lumas taken first: the same mask.
        std::vector<PixelRGB<float>> rgb(src.size());
        for (std::size_t i = 0; i < src.size(); ++i) rgb[i] = {src[i].r, src[i].g, src[i].b};
        std::vector<float> fromRgb(src.size(), -1.0f), lumas(src.size()), fromLumas(src.size(), -1.0f);
        detectSmoothAreas(rgb.data(), fromRgb.data(), c.w, c.h, c.t, c.minRegion, c.maxHole);
        smoothAreaLumas(rgb.data(), lumas.data(), c.w, c.h);
        detectSmoothAreasOfLumas(lumas.data(), fromLumas.data(), c.w, c.h, c.t, c.minRegion, c.maxHole);
        EXPECT_EQ(fromRgb, expected);
        EXPECT_EQ(fromLumas, expected);
    }
}

TEST(SmoothAreasTest, OneFlatRegionOfALargePictureNeedsNoDeepStack) {
    constexpr int w = 4000, h = 3000;
    std::vector<PixelARGB<float>> flat(static_cast<std::size_t>(w) * h, {0.0f, 0.4f, 0.4f, 0.4f});
    detectSmoothAreas(flat.data(), flat.data(), w, h, 0.0f, 2000, 2000);
    EXPECT_EQ(flat.front().a, 1.0f);
    EXPECT_EQ(flat.back().a, 1.0f);
    detectSmoothAreas(flat.data(), flat.data(), 0, 0, 0.0f, 2000, 2000);
}

TEST(SmoothAreasTest, NoPixelsLeaveTheDestinationUntouched) {
    Picture dst(4, {0.5f, 0.5f, 0.5f, 0.5f});
    const Picture src(4, {0.0f, 0.1f, 0.1f, 0.1f});
    for (auto [w, h] : {std::pair{0, 4}, std::pair{4, 0}, std::pair{-1, 4}}) {
        detectSmoothAreas(src.data(), dst.data(), w, h, 0.0f, 1, 1);
        drawSuperpixelContours(src.data(), dst.data(), w, h, 1.0f);
    }
    for (const auto& p : dst) EXPECT_EQ(p, (PixelARGB<float>{0.5f, 0.5f, 0.5f, 0.5f}));
}

TEST(SmoothAreasTest, NanFreeTestsOnlyTheColourChannels) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");
    struct Case {
        const char* name;
        PixelARGB<float> odd;
        bool nanFree;
    };
    const Case cases[] = {{"plain", {1, 0.5f, 0.5f, 0.5f}, true},       {"infinities", {1, inf, -inf, inf}, true},
                          {"NaN alpha", {nan, 0.5f, 0.5f, 0.5f}, true}, {"NaN red", {1, nan, 0.5f, 0.5f}, false},
                          {"NaN green", {1, 0.5f, nan, 0.5f}, false},   {"NaN blue", {1, 0.5f, 0.5f, nan}, false}};
    for (const Case& c : cases) {
        Picture p = picture(5, 3, [](int, int) { return 0.2f; });
        p[13] = c.odd;
        EXPECT_EQ(isNanFree(p.data(), 5, 3), c.nanFree) << c.name;
    }
    const Picture bad(1, {0, nan, nan, nan});
    EXPECT_TRUE(isNanFree(bad.data(), 0, 1));
}

TEST(SmoothAreasTest, SuperpixelContoursAreWhiteWithABlackFringe) {
    // Two flat halves: a superpixel border runs down the middle, among the
    // borders of the grid of superpixels inside each half.
    constexpr int w = 60, h = 40;
    Picture src = picture(w, h, [](int x, int) { return x < 30 ? 0.25f : 0.75f; });
    for (auto& p : src) p.a = 0.3f;
    Picture dst(src.size(), {0.9f, 0.0f, 0.0f, 0.0f});
    drawSuperpixelContours(src.data(), dst.data(), w, h, 2.0f);
    int white = 0, black = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const auto& p = dst[std::size_t(y) * w + x];
            ASSERT_EQ(p.a, 0.9f);
            const float reduced = x < 30 ? 63.0f / 255 : 191.0f / 255;  // 0.25 and 0.75 in 8 bits
            const bool isWhite = p.r == 1.0f && p.g == 1.0f && p.b == 1.0f;
            const bool isBlack = p.r == 0.0f && p.g == 0.0f && p.b == 0.0f;
            white += isWhite;
            black += isBlack;
            if (!isWhite && !isBlack) {
                ASSERT_NEAR(p.g, reduced, 1e-6f) << x << "," << y;
            }
            if (x == 29 || x == 30) {
                EXPECT_TRUE(isWhite) << x << "," << y;
            }
        }
    EXPECT_GT(black, 2 * h);
    EXPECT_LT(white + black, w * h / 2);
}

TEST(SmoothAreasTest, RealPhotoMaskRepeats) {
    VUSK_REQUIRE_TESTDATA(path, "photos/oiio_tahoe-gps.jpg");
    Magick::Image photo;
    photo.read(path.string());
    photo.resize(Magick::Geometry(512, 384));
    const int w = int(photo.columns()), h = int(photo.rows());
    std::vector<float> rgb(std::size_t(w) * h * 3);
    photo.write(0, 0, w, h, "RGB", Magick::FloatPixel, rgb.data());
    Picture src(std::size_t(w) * h);
    for (std::size_t i = 0; i < src.size(); ++i) src[i] = {1.0f, rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]};
    Picture first(src.size()), second(src.size());
    detectSmoothAreas(src.data(), first.data(), w, h, 0.004f, 2000, 2000);
    detectSmoothAreas(src.data(), second.data(), w, h, 0.004f, 2000, 2000);
    EXPECT_EQ(first, second);
    // The sky and the snow are large smooth areas; the trees are not.
    const int marked = markedCount(first);
    EXPECT_GT(marked, w * h / 10);
    EXPECT_LT(marked, w * h);
}
