#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <vector>

#include "color/LutRgb.h"

namespace vusk {
namespace {

TEST(LutRgb, LayoutGridAndInitialState) {
    DevelopLut lut;
    // No memory until the first fill.
    EXPECT_TRUE(lut.table.empty());
    EXPECT_TRUE(lut.dirty);
    EXPECT_EQ(DevelopLut::index(1, 2, 3), 4096u + 128u + 3u);

    lut_mapper_sqrtInv v;
    lut_mapper_sqrt c;
    EXPECT_EQ(v(0), 0.0f);
    EXPECT_NEAR(v(63), 2.3666f, 1e-3f);
    EXPECT_NEAR(c(2.0f), 60.40f, 0.01f);
    EXPECT_EQ(c(5.0f), c(2.0f));
    EXPECT_EQ(c(-1.0f), 0.0f);
    EXPECT_EQ(c(std::nanf("")), 0.0f);
    for (int n : {1, 10, 40, 60}) EXPECT_NEAR(c(v(n)), static_cast<float>(n), 1e-3f);
}

// A pixel function that counts the colours it is given.
struct Counting {
    std::atomic<std::size_t> seen{0};
    DevelopLut::FunctionType fn() {
        return [this](PixelRGB<float>* p, std::size_t n) {
            seen += n;
            for (std::size_t i = 0; i < n; ++i) p[i] = {p[i].r * 0.5f, p[i].g + 0.25f, p[i].b * p[i].b};
        };
    }
};

TEST(LutRgb, SmallRunsAreComputedDirectlyAndLeaveTheTableDirty) {
    DevelopLut lut;
    std::vector<PixelRGB<float>> px(524288, PixelRGB<float>{0.3f, 0.6f, 0.9f});
    Counting counting;
    DevelopLut::apply(lut, px.data(), px.size(), counting.fn(), false);
    EXPECT_TRUE(lut.dirty);
    EXPECT_TRUE(lut.table.empty());
    EXPECT_EQ(counting.seen, px.size());
    EXPECT_EQ(px[100], (PixelRGB<float>{0.15f, 0.85f, 0.9f * 0.9f}));
}

TEST(LutRgb, LargeRunsFillTheTableThenInterpolate) {
    DevelopLut lut;
    std::vector<PixelRGB<float>> px(524289);
    for (std::size_t i = 0; i < px.size(); ++i) {
        const float t = static_cast<float>(i % 1000) / 999.0f;
        px[i] = {t * 1.5f, 1.0f - t, 0.5f * t + 0.1f};
    }
    const auto original = px;
    Counting counting;
    DevelopLut::apply(lut, px.data(), px.size(), counting.fn(), false);
    EXPECT_FALSE(lut.dirty);
    ASSERT_EQ(lut.table.size(), DevelopLut::kEntries);
    EXPECT_EQ(counting.seen, DevelopLut::kEntries);
    // Entry (i, j, k) holds f of the colour (v(k), v(j), v(i)).
    lut_mapper_sqrtInv v;
    EXPECT_EQ(lut.table[DevelopLut::index(5, 9, 20)], (PixelRGB<float>{v(20) * 0.5f, v(9) + 0.25f, v(5) * v(5)}));
    for (std::size_t i : {0u, 17u, 500u, 999u, 524288u}) {
        const auto& o = original[i];
        EXPECT_NEAR(px[i].r, o.r * 0.5f, 2e-3f) << i;
        EXPECT_NEAR(px[i].g, o.g + 0.25f, 2e-3f) << i;
        EXPECT_NEAR(px[i].b, o.b * o.b, 5e-3f) << i;
    }

    // A clean table serves even small runs without calling the function;
    // forcing makes it stale again.
    std::vector<PixelRGB<float>> small(10, PixelRGB<float>(0.5f));
    DevelopLut::apply(lut, small.data(), small.size(), counting.fn(), false);
    EXPECT_EQ(counting.seen, DevelopLut::kEntries);
    EXPECT_NEAR(small[3].g, 0.75f, 2e-3f);
    DevelopLut::apply(lut, small.data(), small.size(), counting.fn(), true);
    EXPECT_TRUE(lut.dirty);
    EXPECT_EQ(counting.seen, DevelopLut::kEntries + 10);
}

TEST(LutRgb, ChannelsAreClampedToTheGrid) {
    DevelopLut lut;
    std::vector<PixelRGB<float>> px(524289, PixelRGB<float>{5.0f, -1.0f, std::nanf("")});
    DevelopLut::apply(
        lut, px.data(), px.size(), [](PixelRGB<float>*, std::size_t) {}, false);
    EXPECT_NEAR(px[0].r, 2.0f, 0.02f);
    EXPECT_EQ(px[0].g, 0.0f);
    EXPECT_EQ(px[0].b, 0.0f);
}

TEST(LutRgb, DirtyStateSurvivesSmallAndEmptyRuns) {
    DevelopLut lut;
    Counting counting;
    // Nothing to do: nothing is called and the table stays stale.
    DevelopLut::apply(lut, nullptr, 0, counting.fn(), true);
    EXPECT_TRUE(lut.dirty);
    EXPECT_EQ(counting.seen, 0u);

    // A forced small run reaches the function with its negative channels...
    std::vector<PixelRGB<float>> small(500000, PixelRGB<float>{-0.5f, 0.2f, 0.4f});
    DevelopLut::apply(lut, small.data(), small.size(), counting.fn(), true);
    EXPECT_EQ(small[7].r, -0.25f);
    EXPECT_TRUE(lut.dirty);
    // ...and the next large run, not forced, still builds the table.
    std::vector<PixelRGB<float>> large(600000, PixelRGB<float>{0.3f, 0.2f, 0.4f});
    DevelopLut::apply(lut, large.data(), large.size(), counting.fn(), false);
    EXPECT_FALSE(lut.dirty);
    EXPECT_EQ(counting.seen, 500000u + DevelopLut::kEntries);
}

TEST(LutRgb, RunsInterpolateExactlyAsSinglePixels) {
    // A table with no smoothness, so any wrong corner, fraction or slice
    // shows; every entry distinct per channel.
    DevelopLut lut;
    lut.table.resize(DevelopLut::kEntries);
    for (std::size_t e = 0; e < DevelopLut::kEntries; ++e) {
        const float t = static_cast<float>(e);
        lut.table[e] = {std::sin(t) * 3.0f, std::cos(t * 0.7f), t * 1e-5f};
    }
    lut_mapper_sqrtInv v;
    const std::vector<float> channelValues = {0.0f,  -0.0f,         -1.0f,  std::nanf(""), INFINITY, -INFINITY,
                                              2.0f,  2.5f,          1e-30f, 1e-7f,         v(1),     v(62),
                                              v(60), v(60) + 1e-3f, 0.18f,  1.0f,          1.999f,   0.5f};
    std::vector<PixelRGB<float>> colours;
    for (float r : channelValues)
        for (float g : channelValues) colours.push_back({r, g, channelValues[colours.size() % channelValues.size()]});
    for (std::size_t i = 0; i < 3000; ++i) {
        const float t = static_cast<float>(i);
        colours.push_back({std::fabs(std::sin(t)) * 2.2f, std::fabs(std::cos(t * 1.3f)), std::fmod(t * 0.37f, 2.1f)});
    }

    struct Case {
        std::size_t offset, count;
    };
    // Lengths around the block size and with channel counts that are not
    // a multiple of four.
    const Case cases[] = {{0, 1}, {3, 2}, {0, 5}, {7, 255}, {0, 256}, {1, 257}, {0, 513}, {0, colours.size()}};
    for (const Case& c : cases) {
        std::vector<PixelRGB<float>> run(colours.begin() + static_cast<std::ptrdiff_t>(c.offset),
                                         colours.begin() + static_cast<std::ptrdiff_t>(c.offset + c.count));
        lut.lookupRun(run.data(), run.size());
        for (std::size_t p = 0; p < c.count; ++p) {
            const PixelRGB<float> single = lut.lookup(colours[c.offset + p]);
            ASSERT_EQ(run[p], single) << "run " << c.offset << "+" << c.count << " pixel " << p;
        }
    }
}

}  // namespace
}  // namespace vusk
