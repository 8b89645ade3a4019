// The planar Bayer demosaic of the raw clean-up step.
#include "raw/BayerPlanesDemosaic.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>

#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>

namespace vusk {

namespace {

// Directions closer than this (in fourth-root units: 2 of 255) count as equal.
constexpr float kGradientThreshold = 2.0f / 255.0f;

struct Means {
    float h, v, x, n;
};

// The one-sided neighbour means of a photosite of row (w values), whose
// neighbours up and down are a row before and after it unless top or bottom;
// top before bottom, first column before last column.
inline Means neighbourMeans(const float* row, int x, int w, bool top, bool bottom) {
    const float* up = top ? nullptr : row - w;
    const float* down = bottom ? nullptr : row + w;
    const bool first = x == 0, last = x == w - 1;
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

// The bilinear start of row y (mosaic, w values; rows above and below it
// unless it is the first or last of h).
void bilinearRow(const float* mosaic, int y, int w, int h, Phase phase, float* R, float* G, float* B) {
    for (int x = 0; x < w; ++x) {
        const Means m = neighbourMeans(mosaic, x, w, y == 0, y == h - 1);
        const float c = mosaic[x];
        if (phase.green(x, y)) {
            G[x] = c;
            R[x] = phase.redLine(y) ? m.h : m.v;
            B[x] = phase.redLine(y) ? m.v : m.h;
        } else if (phase.redLine(y)) {
            R[x] = c, G[x] = m.n, B[x] = m.x;
        } else {
            R[x] = m.x, G[x] = m.n, B[x] = c;
        }
    }
}

// The bilinear green of photosite x of row y.
inline float bilinearGreen(const float* mosaic, int x, int y, int w, int h, Phase phase) {
    return phase.green(x, y) ? mosaic[x] : neighbourMeans(mosaic, x, w, y == 0, y == h - 1).n;
}

// The final green of row y: gradient-directed two photosites or more inside
// the frame, bilinear on the two outer rows and columns; it reads the mosaic
// two rows either side.
void greenRow(const float* m, int y, int w, int h, Phase phase, float* G) {
    if (h <= 4 || w <= 4 || y < 2 || y >= h - 2) {
        for (int x = 0; x < w; ++x) G[x] = bilinearGreen(m, x, y, w, h, phase);
        return;
    }
    for (int x = 0; x < 2; ++x) G[x] = bilinearGreen(m, x, y, w, h, phase);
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
        G[x] = g;
    }
    for (int x = w - 2; x < w; ++x) G[x] = bilinearGreen(m, x, y, w, h, phase);
}

// Red and blue of row y from the colour differences (mosaic - green) around
// it and its final green G.
void colourDifferenceRow(const float* difference, const float* G, int y, int w, int h, Phase phase, float* R,
                         float* B) {
    for (int x = 0; x < w; ++x) {
        const Means m = neighbourMeans(difference, x, w, y == 0, y == h - 1);
        const float g = G[x];
        if (phase.green(x, y)) {
            R[x] = (phase.redLine(y) ? m.h : m.v) + g;
            B[x] = (phase.redLine(y) ? m.v : m.h) + g;
        } else if (phase.redLine(y)) {
            R[x] = difference[x] + g, B[x] = m.x + g;
        } else {
            R[x] = m.x + g, B[x] = difference[x] + g;
        }
    }
}

// Rows of the mosaic a band of output rows reads on either side: the green
// two rows out, the colour differences one row beyond that green.
constexpr int kGreenReach = 2;
constexpr int kDifferenceReach = 1;

// One task's rows: the mosaic of a band and its halo (then, in place, the
// colour differences), the green of the band and its halo, the band's red
// and blue.
struct BandScratch {
    explicit BandScratch(std::size_t w, int bandRows)
        : mosaic(new float[w * (bandRows + 2 * (kGreenReach + kDifferenceReach))]),
          green(new float[w * (bandRows + 2 * kDifferenceReach)]),
          red(new float[w * bandRows]),
          blue(new float[w * bandRows]) {}
    std::unique_ptr<float[]> mosaic, green, red, blue;
};

}  // namespace

void interpolateBayerBilinearPlanes(float* out, const float* mosaic, int w, int h, int redColumn, int redRow) {
    const std::size_t n = static_cast<std::size_t>(w) * h;
    const Phase phase = phaseOf(redColumn, redRow);
    // Each photosite reads only the mosaic, so rows may run side by side.
    tbb::parallel_for(0, h, [&](int y) {
        const std::size_t row = static_cast<std::size_t>(y) * w;
        bilinearRow(mosaic + row, y, w, h, phase, out + row, out + n + row, out + 2 * n + row);
    });
}

void interpolateColorDifferencePlanes(float* out, const float* difference, int w, int h, int redColumn, int redRow) {
    const std::size_t n = static_cast<std::size_t>(w) * h;
    const Phase phase = phaseOf(redColumn, redRow);
    tbb::parallel_for(0, h, [&](int y) {
        const std::size_t row = static_cast<std::size_t>(y) * w;
        colourDifferenceRow(difference + row, out + n + row, y, w, h, phase, out + row, out + 2 * n + row);
    });
}

void demosaicBayerRows(int w, int h, int redColumn, int redRow, const BayerMosaicRows& mosaicRows,
                       const BayerPlaneRows& planeRows, int bandRows) {
    if (w < 2 || h < 2) return;
    bandRows = std::max(bandRows, 1);
    const std::size_t width = static_cast<std::size_t>(w);
    const Phase phase = phaseOf(redColumn, redRow);
    tbb::enumerable_thread_specific<BandScratch> scratch([&] { return BandScratch(width, bandRows); });
    const int bands = (h + bandRows - 1) / bandRows;
    tbb::parallel_for(0, bands, [&](int band) {
        BandScratch& s = scratch.local();
        const int y0 = band * bandRows, y1 = std::min(h, y0 + bandRows);
        const int g0 = std::max(0, y0 - kDifferenceReach), g1 = std::min(h, y1 + kDifferenceReach);
        const int m0 = std::max(0, g0 - kGreenReach), m1 = std::min(h, g1 + kGreenReach);
        mosaicRows(m0, m1, s.mosaic.get());
        for (int y = g0; y < g1; ++y)
            greenRow(s.mosaic.get() + (y - m0) * width, y, w, h, phase, s.green.get() + (y - g0) * width);
        // The differences replace the mosaic rows they come from.
        for (int y = g0; y < g1; ++y) {
            float* d = s.mosaic.get() + (y - m0) * width;
            const float* G = s.green.get() + (y - g0) * width;
            for (std::size_t x = 0; x < width; ++x) d[x] = d[x] - G[x];
        }
        for (int y = y0; y < y1; ++y) {
            const std::size_t o = (y - y0) * width;
            colourDifferenceRow(s.mosaic.get() + (y - m0) * width, s.green.get() + (y - g0) * width, y, w, h, phase,
                                s.red.get() + o, s.blue.get() + o);
        }
        planeRows(y0, y1, s.red.get(), s.green.get() + (y0 - g0) * width, s.blue.get());
    });
}

int demosaicBayerToPlanes(float* out, const float* mosaic, int w, int h, int redColumn, int redRow) {
    if (w < 2 || h < 2) return 1;
    const std::size_t n = static_cast<std::size_t>(w) * h;
    demosaicBayerRows(
        w, h, redColumn, redRow,
        [&](int y0, int y1, float* rows) {
            std::memcpy(rows, mosaic + static_cast<std::size_t>(y0) * w, sizeof(float) * w * (y1 - y0));
        },
        [&](int y0, int y1, const float* R, const float* G, const float* B) {
            const std::size_t at = static_cast<std::size_t>(y0) * w, count = sizeof(float) * w * (y1 - y0);
            std::memcpy(out + at, R, count);
            std::memcpy(out + n + at, G, count);
            std::memcpy(out + 2 * n + at, B, count);
        });
    return 1;
}

}  // namespace vusk
