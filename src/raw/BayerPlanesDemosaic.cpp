// The planar Bayer demosaic of the raw clean-up step.
#include "raw/BayerPlanesDemosaic.h"

#include <cmath>
#include <cstddef>

#include <tbb/parallel_for.h>

#include "core/MemoryManager.h"

namespace vusk {

namespace {

// Directions closer than this (in fourth-root units: 2 of 255) count as equal.
constexpr float kGradientThreshold = 2.0f / 255.0f;

struct Means {
    float h, v, x, n;
};

// The one-sided neighbour means of a photosite; top before bottom, first
// column before last column.
inline Means neighbourMeans(const float* p, int x, int y, int w, int h) {
    const float* row = p + static_cast<std::size_t>(y) * w;
    const bool top = y == 0, bottom = y == h - 1, first = x == 0, last = x == w - 1;
    const float* up = top ? nullptr : row - w;
    const float* down = bottom ? nullptr : row + w;
    Means m{};
    if (first)
        m.h = row[x + 1];
    else if (last)
        m.h = row[x - 1];
    else
        m.h = (row[x - 1] + row[x + 1]) * 0.5f;
    if (top)
        m.v = down[x];
    else if (bottom)
        m.v = up[x];
    else
        m.v = (up[x] + down[x]) * 0.5f;
    const float* diag = top ? down : (bottom ? up : nullptr);
    if (diag) {
        if (first)
            m.x = diag[x + 1];
        else if (last)
            m.x = diag[x - 1];
        else
            m.x = (diag[x - 1] + diag[x + 1]) * 0.5f;
        const float side = first ? row[x + 1] : (last ? row[x - 1] : row[x - 1] + row[x + 1]);
        m.n = (first || last) ? (side + diag[x]) * 0.5f : (side + diag[x]) / 3.0f;
    } else {
        if (first) {
            m.x = (up[x + 1] + down[x + 1]) * 0.5f;
            m.n = (up[x] + row[x + 1] + down[x]) / 3.0f;
        } else if (last) {
            m.x = (up[x - 1] + down[x - 1]) * 0.5f;
            m.n = (up[x] + row[x - 1] + down[x]) / 3.0f;
        } else {
            m.x = (up[x - 1] + up[x + 1] + down[x - 1] + down[x + 1]) * 0.25f;
            m.n = (m.h + m.v) * 0.5f;
        }
    }
    return m;
}

struct Phase {
    int greenParity, redRow;
    bool green(int x, int y) const { return ((x + y) & 1) == greenParity; }
    bool redLine(int y) const { return (y & 1) == redRow; }
};

Phase phaseOf(int redColumn, int redRow) { return {1 - ((redColumn + redRow) & 1), redRow & 1}; }

}  // namespace

void interpolateBayerBilinearPlanes(float* out, const float* mosaic, int w, int h, int redColumn, int redRow) {
    const std::size_t n = static_cast<std::size_t>(w) * h;
    float* R = out;
    float* G = out + n;
    float* B = out + 2 * n;
    const Phase phase = phaseOf(redColumn, redRow);
    // Each photosite reads only the mosaic, so rows may run side by side.
    tbb::parallel_for(0, h, [&](int y) {
        for (int x = 0; x < w; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * w + x;
            const Means m = neighbourMeans(mosaic, x, y, w, h);
            const float c = mosaic[i];
            if (phase.green(x, y)) {
                G[i] = c;
                R[i] = phase.redLine(y) ? m.h : m.v;
                B[i] = phase.redLine(y) ? m.v : m.h;
            } else if (phase.redLine(y)) {
                R[i] = c, G[i] = m.n, B[i] = m.x;
            } else {
                R[i] = m.x, G[i] = m.n, B[i] = c;
            }
        }
    });
}

void interpolateColorDifferencePlanes(float* out, const float* difference, int w, int h, int redColumn,
                                      int redRow) {
    const std::size_t n = static_cast<std::size_t>(w) * h;
    float* R = out;
    const float* G = out + n;
    float* B = out + 2 * n;
    const Phase phase = phaseOf(redColumn, redRow);
    tbb::parallel_for(0, h, [&](int y) {
        for (int x = 0; x < w; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * w + x;
            const Means m = neighbourMeans(difference, x, y, w, h);
            const float g = G[i];
            if (phase.green(x, y)) {
                R[i] = (phase.redLine(y) ? m.h : m.v) + g;
                B[i] = (phase.redLine(y) ? m.v : m.h) + g;
            } else if (phase.redLine(y)) {
                R[i] = difference[i] + g, B[i] = m.x + g;
            } else {
                R[i] = m.x + g, B[i] = difference[i] + g;
            }
        }
    });
}

int demosaicBayerToPlanes(float* out, const float* mosaic, int w, int h, int redColumn, int redRow) {
    if (w < 2 || h < 2) return 1;
    const std::size_t n = static_cast<std::size_t>(w) * h;
    interpolateBayerBilinearPlanes(out, mosaic, w, h, redColumn, redRow);
    float* G = out + n;
    const Phase phase = phaseOf(redColumn, redRow);
    if (h > 4 && w > 4)
        tbb::parallel_for(2, h - 2, [&](int y) {
            const float* m = mosaic + static_cast<std::size_t>(y) * w;
            for (int x = 2; x < w - 2; ++x) {
                const float c = m[x];
                float g = c;
                if (!phase.green(x, y)) {
                    const float L1 = m[x - 1], R1 = m[x + 1], L2 = m[x - 2], R2 = m[x + 2];
                    const float U1 = m[x - w], D1 = m[x + w], U2 = m[x - 2 * w], D2 = m[x + 2 * w];
                    const float dH = std::fabs(L2 + R2 - 2 * c) + std::fabs(L1 - R1);
                    const float dV = std::fabs(U2 + D2 - 2 * c) + std::fabs(U1 - D1);
                    if (std::fabs(dH - dV) >= kGradientThreshold)
                        g = dH >= dV ? (2 * U1 + 2 * c + 2 * D1 - U2 - D2) * 0.25f
                                     : (2 * L1 + 2 * c + 2 * R1 - L2 - R2) * 0.25f;
                    else
                        g = (2 * U1 + 2 * D1 + 2 * L1 + 2 * R1 + 4 * c - U2 - D2 - L2 - R2) * 0.125f;
                }
                G[static_cast<std::size_t>(y) * w + x] = g;
            }
        });
    PoolBlock differenceBlock(n * sizeof(float));
    float* difference = differenceBlock.as<float>();
    tbb::parallel_for(0, h, [&](int y) {
        const std::size_t row = static_cast<std::size_t>(y) * w;
        for (std::size_t i = row; i < row + w; ++i) difference[i] = mosaic[i] - G[i];
    });
    interpolateColorDifferencePlanes(out, difference, w, h, redColumn, redRow);
    return 1;
}

}  // namespace vusk
