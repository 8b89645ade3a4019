// The smooth-area detector: regions of small luma steps, the size rule, the
// holes between regions, and floods over a whole large picture.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "analysis/SmoothAreas.h"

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
        {"hole inside", 60, 50, [](int x, int y) { return x >= 25 && x < 35 && y >= 20 && y < 30 ? rough(x, y) : 0.5f; },
         0.0f, 3000},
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

TEST(SmoothAreasTest, OneFlatRegionOfALargePictureNeedsNoDeepStack) {
    constexpr int w = 4000, h = 3000;
    std::vector<PixelARGB<float>> flat(static_cast<std::size_t>(w) * h, {0.0f, 0.4f, 0.4f, 0.4f});
    detectSmoothAreas(flat.data(), flat.data(), w, h, 0.0f, 2000, 2000);
    EXPECT_EQ(flat.front().a, 1.0f);
    EXPECT_EQ(flat.back().a, 1.0f);
    detectSmoothAreas(flat.data(), flat.data(), 0, 0, 0.0f, 2000, 2000);
}
