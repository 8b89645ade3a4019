#include "filters/LocalModeGrid.h"

#include <tbb/blocked_range.h>
#include <tbb/blocked_range2d.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "core/Types.h"

namespace vusk {

namespace {

std::uint32_t cellCount(float cells, int lo, int hi) {
    // roundf before the clamp, as an integer; NaN counts as the minimum.
    const float r = std::round(cells);
    if (!(r >= static_cast<float>(lo))) return std::uint32_t(lo) + 1;
    if (r >= static_cast<float>(hi)) return std::uint32_t(hi) + 1;
    return static_cast<std::uint32_t>(r) + 1;
}

struct Placement {
    std::size_t i, j, k;  // base cell
    float fx, fy, fz;
};

// The lower of the two cells a position lies between on an axis of last + 1
// cells: a position on the last cell gives the second-last.
inline float baseCell(float position, float last) { return std::floor(std::min(position, last - 1.0f)); }

// Continuous grid position of pixel (c, r) with intensity v (in [0, 1]); a
// position on the last cell gives the second-last cell and fraction 1.
inline Placement place(const LocalModeGrid& g, int c, int r, float v, float invScale, float invStep) {
    const float lastX = static_cast<float>(g.cellsX - 1), lastY = static_cast<float>(g.cellsY - 1),
                lastZ = static_cast<float>(g.cellsZ - 1);
    const float X = std::min(static_cast<float>(c) * invScale, lastX);
    const float Y = std::min(static_cast<float>(r) * invScale, lastY);
    const float Z = std::min(v * invStep, lastZ);
    const float bi = baseCell(X, lastX);
    const float bj = baseCell(Y, lastY);
    const float bk = baseCell(Z, lastZ);
    return {static_cast<std::size_t>(bi),
            static_cast<std::size_t>(bj),
            static_cast<std::size_t>(bk),
            X - bi,
            Y - bj,
            Z - bk};
}

inline std::size_t cellIndex(const LocalModeGrid& g, std::size_t x, std::size_t y, std::size_t z) {
    return (z * g.cellsY + y) * g.cellsX + x;
}

inline float sampleDerivative(const LocalModeGrid& g, const Placement& p) {
    const std::size_t sx = 1, sy = g.cellsX, sz = std::size_t(g.cellsX) * g.cellsY;
    const float* c = g.cells + cellIndex(g, p.i, p.j, p.k);
    const float wx0 = 1.0f - p.fx, wy0 = 1.0f - p.fy, wz0 = 1.0f - p.fz;
    const float d0 = wy0 * (wx0 * c[0] + p.fx * c[sx]) + p.fy * (wx0 * c[sy] + p.fx * c[sy + sx]);
    const float* c1 = c + sz;
    const float d1 = wy0 * (wx0 * c1[0] + p.fx * c1[sx]) + p.fy * (wx0 * c1[sy] + p.fx * c1[sy + sx]);
    return wz0 * d0 + p.fz * d1;
}

// In-place 5-tap binomial smoothing of one strided line; ends count as zero.
void smoothLine(float* line, std::size_t n, std::size_t stride) {
    float m2 = 0.0f, m1 = 0.0f;  // the two previous unfiltered values
    for (std::size_t i = 0; i < n; ++i) {
        const float c0 = line[i * stride];
        const float p1 = i + 1 < n ? line[(i + 1) * stride] : 0.0f;
        const float p2 = i + 2 < n ? line[(i + 2) * stride] : 0.0f;
        line[i * stride] = 0.0625f * (m2 + p2) + 0.25f * (m1 + p1) + 0.375f * c0;
        m2 = m1;
        m1 = c0;
    }
}

// In-place smoothed derivative of one strided line; ends count as zero.
void deriveLine(float* line, std::size_t n, std::size_t stride) {
    float m2 = 0.0f, m1 = 0.0f;
    for (std::size_t i = 0; i < n; ++i) {
        const float c0 = line[i * stride];
        const float p1 = i + 1 < n ? line[(i + 1) * stride] : 0.0f;
        const float p2 = i + 2 < n ? line[(i + 2) * stride] : 0.0f;
        line[i * stride] = 0.25f * (p1 - m1) + 0.125f * (p2 - m2);
        m2 = m1;
        m1 = c0;
    }
}

// write(c, v, step) for every pixel c of row r, src holding that row.
template <typename Write>
void applyRow(const LocalModeGrid& g, int r, const float* src, float amount, Write write) {
    const float factor = g.rangeStep * amount * -0.04f;
    const float invScale = 1.0f / g.scale, invStep = 1.0f / g.rangeStep;
    for (int c = 0; c < g.width; ++c) {
        const float v = clampUnit(src[c]);
        const float d = sampleDerivative(g, place(g, c, r, v, invScale, invStep));
        write(c, v, factor * d);
    }
}

template <typename Write>
void applyRows(const LocalModeGrid* grid, const float* src, float amount, Write write) {
    const LocalModeGrid& g = *grid;
    tbb::parallel_for(0, g.height, [&](int r) {
        const std::size_t row = std::size_t(r) * std::size_t(g.width);
        applyRow(g, r, src + row, amount, [&](int c, float v, float step) { write(row + c, v, step); });
    });
}

// Adds the pixels of picture rows r0 .. r1 - 1, which share their base row
// j of cells, to row j (Lower) and row j + 1 (Upper) of the cells.
template <bool Lower, bool Upper>
void loadBaseRow(LocalModeGrid& g, const float* src, int r0, int r1) {
    const float K = 100.0f / (g.scale * g.scale);
    const float invScale = 1.0f / g.scale, invStep = 1.0f / g.rangeStep;
    const std::size_t sx = 1, sy = g.cellsX, sz = std::size_t(g.cellsX) * g.cellsY;
    for (int r = r0; r < r1; ++r)
        for (int c = 0; c < g.width; ++c) {
            const float v = clampUnit(src[std::size_t(r) * std::size_t(g.width) + c]);
            const Placement p = place(g, c, r, v, invScale, invStep);
            float* cell = g.cells + cellIndex(g, p.i, p.j, p.k);
            const float wx[2] = {1.0f - p.fx, p.fx}, wy[2] = {1.0f - p.fy, p.fy}, wz[2] = {1.0f - p.fz, p.fz};
            for (int z = 0; z < 2; ++z)
                for (int y = 0; y < 2; ++y) {
                    if (!(y ? Upper : Lower)) continue;
                    const float w = K * wz[z] * wy[y];
                    float* line = cell + z * sz + y * sy;
                    line[0] += w * wx[0];
                    line[sx] += w * wx[1];
                }
        }
}

}  // namespace

LocalModeGrid* createLocalModeGrid(int width, int height, float sigmaS, float sigmaR) {
    auto* g = new (std::nothrow) LocalModeGrid{};
    if (!g) return nullptr;
    const float invS = 1.0f / sigmaS;
    g->cellsX = cellCount(static_cast<float>(width) * invS, 4, 900);
    g->cellsY = cellCount(static_cast<float>(height) * invS, 4, 900);
    g->cellsZ = cellCount(1.0f / sigmaR, 4, 50);
    g->width = width;
    g->height = height;
    g->scale = std::max(static_cast<float>(height) / static_cast<float>(g->cellsY - 1),
                        static_cast<float>(width) / static_cast<float>(g->cellsX - 1));
    g->rangeStep = 1.0f / static_cast<float>(g->cellsZ - 1);
    const std::size_t bytes = std::size_t(g->cellsX) * g->cellsY * g->cellsZ * sizeof(float);
    // Rounded up to the alignment, as aligned_alloc wants.
    g->cells = static_cast<float*>(std::aligned_alloc(16, (bytes + 15) / 16 * 16));
    if (!g->cells) {
        delete g;
        return nullptr;
    }
    // Cleared on all cores: a full-size picture's grid has tens of megabytes
    // of fresh pages.
    const std::size_t floats = bytes / sizeof(float);
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, floats, std::size_t(1) << 18),
                      [&](const tbb::blocked_range<std::size_t>& r) {
                          std::memset(g->cells + r.begin(), 0, (r.end() - r.begin()) * sizeof(float));
                      });
    return g;
}

void loadLocalModeGrid(LocalModeGrid* grid, const float* src) {
    // Every cell adds its pixels in the order of the picture's rows and
    // columns, whatever the number of threads. A pixel adds to two rows of
    // cells, its base row j and j + 1, and the pixels of one base row are a
    // run of picture rows; so runs of rows of cells load on their own, each
    // from the base rows just above it down to its last, and only the pixels
    // of a base row between two runs are placed twice.
    LocalModeGrid& g = *grid;
    const float lastY = static_cast<float>(g.cellsY - 1);
    const float invScale = 1.0f / g.scale;
    // firstRow[j]: the first picture row of base row j (the height past the last).
    std::vector<int> firstRow(g.cellsY, g.height);
    for (int r = g.height - 1; r >= 0; --r) {
        const float Y = std::min(static_cast<float>(r) * invScale, lastY);
        firstRow[static_cast<std::size_t>(baseCell(Y, lastY))] = r;
    }
    for (std::size_t j = g.cellsY - 1; j-- > 0;) firstRow[j] = std::min(firstRow[j], firstRow[j + 1]);
    // Runs of a few rows a thread, long enough that few base rows are placed twice.
    const std::size_t threads = static_cast<std::size_t>(std::max(1, tbb::this_task_arena::max_concurrency()));
    const std::size_t runRows = std::max<std::size_t>(4, g.cellsY / (4 * threads));
    tbb::parallel_for(
        tbb::blocked_range<std::size_t>(0, g.cellsY, runRows),
        [&](const tbb::blocked_range<std::size_t>& rows) {
            for (std::size_t j = rows.begin() > 0 ? rows.begin() - 1 : 0; j < rows.end() && j + 1 < g.cellsY; ++j) {
                const bool lower = j >= rows.begin(), upper = j + 1 < rows.end();
                if (lower && upper)
                    loadBaseRow<true, true>(g, src, firstRow[j], firstRow[j + 1]);
                else if (lower)
                    loadBaseRow<true, false>(g, src, firstRow[j], firstRow[j + 1]);
                else
                    loadBaseRow<false, true>(g, src, firstRow[j], firstRow[j + 1]);
            }
        },
        tbb::simple_partitioner());
}

void prepareLocalModeGrid(LocalModeGrid* grid) {
    // Every line is smoothed on its own, so lines run in parallel.
    LocalModeGrid& g = *grid;
    const std::size_t X = g.cellsX, Y = g.cellsY, Z = g.cellsZ, plane = X * Y;
    tbb::parallel_for(std::size_t(0), Z * Y, [&](std::size_t zy) { smoothLine(g.cells + zy * X, X, 1); });
    tbb::parallel_for(tbb::blocked_range2d<std::size_t>(0, Z, 0, X), [&](const tbb::blocked_range2d<std::size_t>& r) {
        for (std::size_t z = r.rows().begin(); z < r.rows().end(); ++z)
            for (std::size_t x = r.cols().begin(); x < r.cols().end(); ++x) smoothLine(g.cells + z * plane + x, Y, X);
    });
    tbb::parallel_for(std::size_t(0), X, [&](std::size_t x) {
        for (std::size_t y = 0; y < Y; ++y) deriveLine(g.cells + y * X + x, Z, plane);
    });
}

void applyLocalModeGridRow(const LocalModeGrid* grid, int row, const float* src, float* dst, float amount) {
    applyRow(*grid, row, src, amount, [dst](int c, float v, float step) { dst[c] = std::max(0.0f, v + step); });
}

void applyLocalModeGrid(const LocalModeGrid* grid, const float* src, float* dst, float amount) {
    applyRows(grid, src, amount, [dst](std::size_t i, float v, float step) { dst[i] = std::max(0.0f, v + step); });
}

void applyLocalModeGridAdd(const LocalModeGrid* grid, const float* src, float* dst, float amount) {
    applyRows(grid, src, amount, [dst](std::size_t i, float, float step) { dst[i] = std::max(0.0f, dst[i] + step); });
}

void destroyLocalModeGrid(LocalModeGrid* grid) {
    if (!grid) return;
    std::free(grid->cells);
    delete grid;
}

void localModeFilter(const float* src, float* dst, int width, int height, float sigmaS, float sigmaR) {
    if (width <= 0 || height <= 0) return;
    LocalModeGrid* grid = createLocalModeGrid(width, height, sigmaS, sigmaR);
    if (!grid) {
        if (dst != src) std::memcpy(dst, src, std::size_t(width) * std::size_t(height) * sizeof(float));
        return;
    }
    loadLocalModeGrid(grid, src);
    prepareLocalModeGrid(grid);
    applyLocalModeGrid(grid, src, dst, -1.0f);
    destroyLocalModeGrid(grid);
}

std::uint64_t localModeGridBytes(int width, int height, float sigmaS, float sigmaR) {
    const float invS = 1.0f / sigmaS;
    const std::uint64_t cx = cellCount(static_cast<float>(width) * invS, 4, 900);
    const std::uint64_t cy = cellCount(static_cast<float>(height) * invS, 4, 900);
    const std::uint64_t cz = cellCount(100.0f / sigmaR, 4, 50);
    return cz * cy * cx * 4;
}

void runningMedian(float* data, int n, float fraction) {
    if (n < 1) return;
    const int half = static_cast<int>(std::ceil(static_cast<float>(n) * fraction));
    const std::vector<float> copy(data, data + n);
    std::vector<float> window;
    for (int i = 0; i < n; ++i) {
        const int lo = std::max(i - half, 0), hi = std::min(i + half, n);
        if (hi <= lo) continue;  // fraction 0: an empty window keeps the value
        window.assign(copy.begin() + lo, copy.begin() + hi);
        const auto mid = window.begin() + static_cast<std::ptrdiff_t>(window.size() / 2);
        std::nth_element(window.begin(), mid, window.end());
        data[i] = *mid;
    }
}

void scaleFloats(float* data, std::uint64_t n, float factor) {
    std::uint64_t i = 0;
    for (; i + 4 <= n; i += 4) {
        data[i] *= factor;
        data[i + 1] *= factor;
        data[i + 2] *= factor;
        data[i + 3] *= factor;
    }
    for (; i < n; ++i) data[i] *= factor;
}

}  // namespace vusk
