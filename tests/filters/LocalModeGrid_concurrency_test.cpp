// The local-mode grid loads its rows of cells in parallel: every cell must
// still add its pixels in the picture's order, so the grid, and the filter
// that reads it, come out to the bit as one thread adding pixel after pixel
// gives them, on every pool size.
#include <gtest/gtest.h>

#include <tbb/task_arena.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "filters/LocalModeGrid.h"

using namespace vusk;

namespace {

struct GridDeleter {
    void operator()(LocalModeGrid* g) const { destroyLocalModeGrid(g); }
};
using GridPtr = std::unique_ptr<LocalModeGrid, GridDeleter>;

std::size_t cellTotal(const LocalModeGrid& g) { return std::size_t(g.cellsX) * g.cellsY * g.cellsZ; }

// The load as the obvious serial loop: pixel after pixel, each adding to the
// eight cells around its position.
void loadOnePixelAfterAnother(LocalModeGrid& g, const float* src) {
    const float K = 100.0f / (g.scale * g.scale);
    const float invScale = 1.0f / g.scale, invStep = 1.0f / g.rangeStep;
    const float last[3] = {float(g.cellsX - 1), float(g.cellsY - 1), float(g.cellsZ - 1)};
    for (int r = 0; r < g.height; ++r)
        for (int c = 0; c < g.width; ++c) {
            const float v = std::min(std::max(src[std::size_t(r) * g.width + c], 0.0f), 1.0f);
            const float at[3] = {std::min(float(c) * invScale, last[0]), std::min(float(r) * invScale, last[1]),
                                 std::min(v * invStep, last[2])};
            float base[3], frac[3];
            for (int a = 0; a < 3; ++a) {
                base[a] = std::floor(std::min(at[a], last[a] - 1.0f));
                frac[a] = at[a] - base[a];
            }
            for (int z = 0; z < 2; ++z)
                for (int y = 0; y < 2; ++y) {
                    const float w = K * (z ? frac[2] : 1.0f - frac[2]) * (y ? frac[1] : 1.0f - frac[1]);
                    const std::size_t cell =
                        ((std::size_t(base[2]) + z) * g.cellsY + std::size_t(base[1]) + y) * g.cellsX +
                        std::size_t(base[0]);
                    g.cells[cell] += w * (1.0f - frac[0]);
                    g.cells[cell + 1] += w * frac[0];
                }
        }
}

TEST(LocalModeGridConcurrencyTest, RowsOfCellsLoadInParallelAsPixelAfterPixel) {
    const struct Case {
        const char* name;
        int w, h;
        float sigmaS;
    } cases[] = {
        {"several picture rows a row of cells", 120, 97, 3.0f},
        {"about a picture row a row of cells", 200, 150, 1.1f},
        // The width sets the scale, so the upper rows of cells stay empty.
        {"wide and short", 400, 23, 4.0f},
        {"tall and narrow", 9, 300, 2.5f},
        {"the fewest cells", 17, 13, 40.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 rng(c.w * 31 + c.h);
        std::uniform_real_distribution<float> d(-0.1f, 1.1f);
        std::vector<float> src(std::size_t(c.w) * c.h);
        for (float& v : src) v = d(rng);

        GridPtr reference(createLocalModeGrid(c.w, c.h, c.sigmaS, 0.1f));
        ASSERT_TRUE(reference);
        loadOnePixelAfterAnother(*reference, src.data());
        for (const int threads : {1, 3, 7, 15}) {
            GridPtr g(createLocalModeGrid(c.w, c.h, c.sigmaS, 0.1f));
            tbb::task_arena(threads).execute([&] { loadLocalModeGrid(g.get(), src.data()); });
            EXPECT_EQ(std::memcmp(g->cells, reference->cells, cellTotal(*g) * sizeof(float)), 0)
                << threads << " threads";
        }

        std::vector<float> first(src.size()), again(src.size());
        tbb::task_arena(1).execute([&] { localModeFilter(src.data(), first.data(), c.w, c.h, c.sigmaS, 0.1f); });
        for (const int threads : {3, 15}) {
            tbb::task_arena(threads).execute(
                [&] { localModeFilter(src.data(), again.data(), c.w, c.h, c.sigmaS, 0.1f); });
            EXPECT_EQ(again, first) << threads << " threads";
        }
    }
}

}  // namespace
