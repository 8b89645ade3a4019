/*
 * Checks a local-mode filter built on a three-dimensional grid of cells: two axes for position,
 * one for pixel value. The tests cover the grid's size, the one-call filter on flat, noisy and
 * edged pictures, and the same work done by hand as create, load, prepare and apply. The last test
 * covers two helpers that change plain float arrays in place. Random inputs use fixed seeds, so a
 * failure repeats.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "filters/LocalModeGrid.h"

using namespace vusk;

namespace {

// Frees the grid when a test ends, also when an ASSERT returns early.
struct GridDeleter {
    void operator()(LocalModeGrid* g) const { destroyLocalModeGrid(g); }
};
using GridPtr = std::unique_ptr<LocalModeGrid, GridDeleter>;

}  // namespace

// A count is the whole sigmas that fit, plus one: 400 / 10 gives 41. The range axis stays within 5
// and 51 cells, so 0.005 gets 51, not 201. For the 44-wide case, 4 steps of 11 pixels are coarser
// than 300 / 30 = 10, so both axes use 11.
TEST(LocalModeGrid, CellCounts) {
    const struct {
        int w, h;
        float sigmaS, sigmaR;
        unsigned x, y, z;
        float scale;
    } cases[] = {
        {400, 300, 10, 0.1f, 41, 31, 11, 10.0f},
        {400, 300, 10, 0.02f, 41, 31, 51, 10.0f},
        {400, 300, 10, 0.005f, 41, 31, 51, 10.0f},
        {400, 300, 10, 0.23f, 41, 31, 5, 10.0f},
        {400, 300, 10, 2.0f, 41, 31, 5, 10.0f},
        // Fewer than 4 cells across still gives 5; scale follows the coarser axis.
        {30, 300, 10, 0.1f, 5, 31, 11, 10.0f},
        {44, 300, 10, 0.1f, 5, 31, 11, 11.0f},
        {20000, 100, 2, 0.1f, 901, 51, 11, 20000.0f / 900.0f},
    };
    for (const auto& c : cases) {
        GridPtr g(createLocalModeGrid(c.w, c.h, c.sigmaS, c.sigmaR));
        ASSERT_TRUE(g);
        EXPECT_EQ(g->cellsX, c.x);
        EXPECT_EQ(g->cellsY, c.y);
        EXPECT_EQ(g->cellsZ, c.z) << c.sigmaR;
        EXPECT_FLOAT_EQ(g->scale, c.scale);
        // The step follows the final cell count, not sigmaR: 0.23 gives 5 cells and a step of
        // 0.25.
        EXPECT_FLOAT_EQ(g->rangeStep, 1.0f / float(c.z - 1));
        // The size function takes the range sigma a hundred times larger than the create function
        // does. At 4 bytes a cell the first case needs 41 * 31 * 11 * 4 = 55924.
        EXPECT_EQ(localModeGridBytes(c.w, c.h, c.sigmaS, c.sigmaR * 100.0f), std::uint64_t(c.x) * c.y * c.z * 4);
    }
}

TEST(LocalModeGrid, ConstantPlanesOnRangeCellsAreUnchanged) {
    const int w = 50, h = 40;
    // Range cells lie 0.1 apart here, so these levels have no fraction between two cells.
    for (float v : {0.0f, 1.0f, 0.5f, 0.3f}) {
        std::vector<float> src(std::size_t(w) * h, v), dst(src.size());
        localModeFilter(src.data(), dst.data(), w, h, 8, 0.1f);
        for (float o : dst) ASSERT_NEAR(o, v, 1e-6f) << v;
    }
}

TEST(LocalModeGrid, OutOfRangeInputsAreClampedAndOutputNeverNegative) {
    const int w = 30, h = 20;
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> d(-1.0f, 2.0f);
    std::vector<float> src(std::size_t(w) * h), dst(src.size());
    for (float& v : src) v = d(rng);
    src[7] = std::numeric_limits<float>::quiet_NaN();
    localModeFilter(src.data(), dst.data(), w, h, 4, 0.1f);
    for (float o : dst) {
        ASSERT_TRUE(std::isfinite(o));
        ASSERT_GE(o, 0.0f);
    }
    std::vector<float> high(std::size_t(w) * h, 5.0f), one(std::size_t(w) * h, 1.0f), a(high.size()), b(high.size());
    localModeFilter(high.data(), a.data(), w, h, 4, 0.1f);
    localModeFilter(one.data(), b.data(), w, h, 4, 0.1f);
    EXPECT_EQ(a, b);
}

TEST(LocalModeGrid, PixelsMoveTowardsTheirNeighbourhoodsMode) {
    // Mostly 0.42 with sparse 0.46 pixels: the rare ones are pulled down, the
    // common level barely moves; across a strong edge the sides do not pull.
    const int w = 64, h = 64;
    std::vector<float> src(std::size_t(w) * h), dst(src.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float v = x < w / 2 ? 0.42f : 0.9f;
            if (x < w / 2 && (x * 7 + y * 13) % 11 == 0) v = 0.46f;
            src[std::size_t(y) * w + x] = v;
        }
    localModeFilter(src.data(), dst.data(), w, h, 8, 0.1f);
    for (int y = 8; y < h - 8; ++y)
        for (int x = 4; x < w / 2 - 4; ++x) {
            const std::size_t i = std::size_t(y) * w + x;
            if (src[i] > 0.45f) {
                EXPECT_LT(dst[i], src[i]);
                EXPECT_GT(dst[i], 0.42f);
            } else {
                EXPECT_NEAR(dst[i], src[i], 0.01f);
            }
        }
    // Columns 31 and 32 meet at the edge, almost five range steps apart. Column 31 is compared
    // with its source because that may be 0.46.
    for (int y = 0; y < h; ++y) {
        EXPECT_NEAR(dst[std::size_t(y) * w + w / 2 - 1], src[std::size_t(y) * w + w / 2 - 1], 0.02f);
        EXPECT_NEAR(dst[std::size_t(y) * w + w / 2], 0.9f, 0.02f);
    }
}

TEST(LocalModeGrid, InPlaceAndAddingVariantAgree) {
    const int w = 33, h = 21;
    std::mt19937 rng(2);
    std::uniform_real_distribution<float> d(0.0f, 1.0f);
    std::vector<float> src(std::size_t(w) * h), out(src.size());
    for (float& v : src) v = d(rng);
    localModeFilter(src.data(), out.data(), w, h, 6, 0.1f);

    auto inPlace = src;
    localModeFilter(inPlace.data(), inPlace.data(), w, h, 6, 0.1f);
    EXPECT_EQ(inPlace, out);

    // Adding the step onto a copy of the clamped source is the same move.
    GridPtr g(createLocalModeGrid(w, h, 6, 0.1f));
    loadLocalModeGrid(g.get(), src.data());
    prepareLocalModeGrid(g.get());
    auto added = src;
    applyLocalModeGridAdd(g.get(), src.data(), added.data(), -1.0f);
    for (std::size_t i = 0; i < src.size(); ++i) ASSERT_NEAR(added[i], out[i], 1e-6f);
    // Called directly because unique_ptr skips its deleter for null.
    destroyLocalModeGrid(nullptr);
}

TEST(LocalModeGrid, RunningMedianAndScale) {
    std::vector<float> v = {5, 1, 4, 2, 3};
    runningMedian(v.data(), 5, 0.2f);  // half 1: window [i-1, i+1)
    // An even window takes the upper middle value: {5, 1} gives 5. Windows read the original
    // values: at index 2, {1, 4} gives 4, where the already replaced 5 would give 5.
    EXPECT_EQ(v, (std::vector<float>{5, 5, 4, 4, 3}));
    std::vector<float> w = {3, 1, 2};
    runningMedian(w.data(), 3, 1.0f);  // whole array every time
    EXPECT_EQ(w, (std::vector<float>{2, 2, 2}));
    runningMedian(w.data(), 0, 0.5f);
    EXPECT_EQ(w, (std::vector<float>{2, 2, 2}));

    std::vector<float> s = {1, 2, 3, 4, 5, 6, 7};
    scaleFloats(s.data(), s.size(), 0.5f);
    EXPECT_EQ(s, (std::vector<float>{0.5f, 1, 1.5f, 2, 2.5f, 3, 3.5f}));
}
