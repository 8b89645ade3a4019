#include "effects/BakedColorTable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <vector>

namespace {

using namespace vusk;

const BaseLUTMapper::Rule kHalve = [](const PixelRGB<float>& c) {
    return PixelRGB<float>(c.r * 0.5f, c.g * 0.5f, c.b * 0.5f);
};

TEST(BakedColorTable, MapsThroughTheTableAndKeepsTheExcess) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        PixelRGB<float> in, want;
    };
    const Case cases[] = {
        {{0.4f, 0.8f, 0.0f}, {0.2f, 0.4f, 0.0f}},
        {{1.5f, 0.5f, -0.2f}, {0.5f + 0.5f, 0.25f, -0.2f}},  // over and under range ride on top
        {{3.0f, 1.0f, -4.0f}, {2.0f + 0.5f, 0.5f, -4.0f}},
    };
    std::vector<PixelRGB<float>> src, dst(4);
    for (const Case& c : cases) src.push_back(c.in);
    src.push_back({nan, 0.2f, 0.2f});
    BakedColorTable table(1, 5);
    table.mapPixels({0.0f}, kHalve, src.data(), dst.data(), static_cast<std::int64_t>(src.size()));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_NEAR(dst[i].r, cases[i].want.r, 1e-6f) << i;
        EXPECT_NEAR(dst[i].g, cases[i].want.g, 1e-6f) << i;
        EXPECT_NEAR(dst[i].b, cases[i].want.b, 1e-6f) << i;
    }
    // A pixel with a NaN channel is passed on unchanged.
    EXPECT_TRUE(std::isnan(dst[3].r));
    EXPECT_EQ(dst[3].g, 0.2f);
    EXPECT_EQ(dst[3].b, 0.2f);

    // The source may be the destination.
    table.mapPixels({0.0f}, kHalve, src.data(), src.data(), 1);
    EXPECT_NEAR(src[0].g, 0.4f, 1e-6f);
}

TEST(BakedColorTable, FillsOncePerKeyAndAgainOnEveryChange) {
    BakedColorTable table(2);
    EXPECT_EQ(table.lutSize(), 33);
    std::atomic<int> calls{0};
    const BaseLUTMapper::Rule rule = [&](const PixelRGB<float>& c) {
        ++calls;
        return c;
    };
    PixelRGB<float> p{0.3f, 0.6f, 0.9f};
    const std::vector<std::vector<float>> keys = {{0.5f, 1.0f}, {0.5f, 1.0f}, {0.5f, 2.0f}, {0.5f, 1.0f}, {0.5f, 1.0f}};
    const int fillsAfter[] = {1, 1, 2, 3, 3};
    for (std::size_t i = 0; i < keys.size(); ++i) {
        table.mapPixels(keys[i], rule, &p, &p, 1);
        EXPECT_EQ(table.fillCount(), fillsAfter[i]) << "run " << i;
    }
    EXPECT_EQ(calls, 3 * 33 * 33 * 33);
    EXPECT_NEAR(p.g, 0.6f, 1e-6f);
    // A key that happens to hold the start values still gets a table of its own.
    BakedColorTable fresh(1);
    fresh.mapPixels({BakedColorTable::kUnsetKey}, rule, &p, &p, 1);
    EXPECT_EQ(fresh.fillCount(), 1);
    EXPECT_NEAR(p.b, 0.9f, 1e-6f);
}

}  // namespace
