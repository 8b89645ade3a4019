// The sliding window sums behind the mean filter, shared by every filter
// that needs windowed means with the mean filter's exact rounding (the box
// filter itself and the variance step of the guided filter).
//
// One running sum per column slides down the image (coordinates outside the
// image clamped to the border) and a row sum slides across each of
// kBoxFilterStrips column strips; the order of additions is fixed, so results
// are reproducible to the bit on any number of threads.
#pragma once

#include <algorithm>
#include <cstdint>

#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>

#include "filters/BoxFilter.h"
#include "filters/FilterBuffers.h"

namespace vusk::box_detail {

struct PlainSample {
    float operator()(float v) const { return v; }
};
struct SquaredSample {
    float operator()(float v) const { return v * v; }
};

// Rows of a band: enough that the band's column sums fill about 4 MB (the
// horizontal pass reads them back from cache), never fewer than 8 rows.
inline int boxBandRows(std::int64_t rowFloats) {
    constexpr std::int64_t kBandFloats = 1 << 20;
    return static_cast<int>(std::clamp<std::int64_t>(kBandFloats / std::max<std::int64_t>(rowFloats, 1), 8, 256));
}

// Floats of a row whose column sums one task slides down a band: a 64th of
// the row (in whole cache lines), so that every thread gets work.
inline std::int64_t columnChunkFloats(std::int64_t rowFloats) {
    return std::clamp<std::int64_t>((rowFloats / 64 + 15) / 16 * 16, 64, 4096);
}

// The running sum of G rows across one strip of a band: for each of the G
// rows at sums + g * rowFloats (the column sums of one image row), the window
// sum starts at column x0 - r, adding left to right, then slides one column
// at a time (leaving column subtracted first). The G rows are independent
// chains, interleaved so that their additions overlap.
template <int N, int G, typename Emit>
inline void slideRowSums(const float* sums, std::int64_t rowFloats, int width, int x0, int x1, int r, float norm,
                         std::int64_t firstIndex, Emit& emit) {
    auto column = [&](int x) { return static_cast<std::int64_t>(std::clamp(x, 0, width - 1)) * N; };
    float s[G][N];
    {
        const std::int64_t c = column(x0 - r);
        for (int g = 0; g < G; ++g)
            for (int ch = 0; ch < N; ++ch) s[g][ch] = sums[g * rowFloats + c + ch];
    }
    for (int j = 1; j <= 2 * r; ++j) {
        const std::int64_t c = column(x0 - r + j);
        for (int g = 0; g < G; ++g)
            for (int ch = 0; ch < N; ++ch) s[g][ch] += sums[g * rowFloats + c + ch];
    }
    const std::int64_t base = firstIndex + static_cast<std::int64_t>(x0) * N;
    for (int g = 0; g < G; ++g)
        for (int ch = 0; ch < N; ++ch) emit(base + g * rowFloats + ch, s[g][ch] * norm);
    for (int x = x0 + 1; x < x1; ++x) {
        const std::int64_t leaving = column(x - 1 - r);
        const std::int64_t entering = column(x + r);
        const std::int64_t at = firstIndex + static_cast<std::int64_t>(x) * N;
        for (int g = 0; g < G; ++g)
            for (int ch = 0; ch < N; ++ch) {
                const float* row = sums + g * rowFloats;
                s[g][ch] = (s[g][ch] - row[leaving + ch]) + row[entering + ch];
                emit(at + g * rowFloats + ch, s[g][ch] * norm);
            }
    }
}

// For every float of the image (index = pixel index * channels + channel)
// calls emit(index, mean), where mean is the window sum of sample(v) over the
// clamped (2r+1) x (2r+1) window times 1/(2r+1)^2. Each index is emitted once,
// after every read of the source rows up to the window's lower edge. A
// negative radius works as radius 0.
//
// The image runs as bands of rows. In each band the column sums (one per
// float of a row, borders clamped) slide down the band, column chunks in
// parallel, and are kept for every row; then the rows and the
// kBoxFilterStrips column strips of the band run in parallel, each sliding a
// row sum across its strip. The order of additions is fixed by the image
// alone (a column sum from the top of the image down, a row sum from the
// left edge of its strip), so results are the same to the bit on any number
// of threads.
template <typename P, typename Sample, typename Emit>
void slideBoxWindows(const P* srcPixels, int width, int height, int radius, Sample sample, Emit emit) {
    constexpr int N = FilterChannels<P>::count;
    // Float planes slide four rows at once: one chain alone waits on each addition.
    constexpr int G = N == 1 ? 4 : 1;
    if (width <= 0 || height <= 0) return;
    const int r = std::max(radius, 0);
    const int k = 2 * r + 1;
    // The window area in double: exact where an int product would overflow.
    const float norm = 1.0f / static_cast<float>(static_cast<double>(k) * k);
    const float* src = channelsOf(srcPixels);
    const std::int64_t rowFloats = static_cast<std::int64_t>(width) * N;
    auto srcRow = [&](int y) { return src + static_cast<std::int64_t>(std::clamp(y, 0, height - 1)) * rowFloats; };
    const int bandRows = std::min(boxBandRows(rowFloats), height);
    const std::size_t bandFloats = static_cast<std::size_t>(bandRows) * static_cast<std::size_t>(rowFloats);
    // Two bands: the row sums of one run while the column sums of the next
    // are made.
    FilterBuffer<float> bandBuffer(2 * bandFloats);
    auto bandOf = [&](int b) { return bandBuffer.floats() + (b % 2) * bandFloats; };
    const int bands = (height + bandRows - 1) / bandRows;
    const std::int64_t chunkFloats = columnChunkFloats(rowFloats);
    const std::int64_t chunks = (rowFloats + chunkFloats - 1) / chunkFloats;

    // Column sums of the rows of band b; the sums of the row above are the
    // last row of band b - 1.
    auto columnSums = [&](int b) {
        const int y0 = b * bandRows;
        const int rows = std::min(bandRows, height - y0);
        float* band = bandOf(b);
        const float* above = bandOf(b + 1) + (bandRows - 1) * rowFloats;
        tbb::parallel_for(std::int64_t(0), chunks, [&](std::int64_t chunk) {
            const std::int64_t f0 = chunk * chunkFloats;
            const std::int64_t n = std::min(rowFloats - f0, chunkFloats);
            for (int i = 0; i < rows; ++i) {
                const int y = y0 + i;
                float* out = band + i * rowFloats + f0;
                if (y == 0) {
                    // The window around row 0, rows added in increasing order.
                    const float* row = srcRow(-r) + f0;
                    for (std::int64_t f = 0; f < n; ++f) out[f] = sample(row[f]);
                    for (int yy = -r + 1; yy <= r; ++yy) {
                        row = srcRow(yy) + f0;
                        for (std::int64_t f = 0; f < n; ++f) out[f] += sample(row[f]);
                    }
                    continue;
                }
                const float* previous = (i > 0 ? band + (i - 1) * rowFloats : above) + f0;
                const float* leave = srcRow(y - 1 - r) + f0;
                const float* enter = srcRow(y + r) + f0;
                for (std::int64_t f = 0; f < n; ++f) out[f] = (previous[f] - sample(leave[f])) + sample(enter[f]);
            }
        });
    };
    // The row sums of every strip of every row of band b.
    auto rowSums = [&](int b) {
        const int y0 = b * bandRows;
        const int rows = std::min(bandRows, height - y0);
        const float* band = bandOf(b);
        const int groups = (rows + G - 1) / G;
        tbb::parallel_for(0, groups * kBoxFilterStrips, [&](int task) {
            const int group = task / kBoxFilterStrips;
            const auto [x0, x1] = boxFilterStrip(task % kBoxFilterStrips, width);
            if (x1 <= x0) return;
            const int i0 = group * G;
            const std::int64_t firstIndex = static_cast<std::int64_t>(y0 + i0) * rowFloats;
            const float* sums = band + i0 * rowFloats;
            if (i0 + G <= rows) {
                slideRowSums<N, G>(sums, rowFloats, width, x0, x1, r, norm, firstIndex, emit);
            } else {
                for (int i = i0; i < rows; ++i)
                    slideRowSums<N, 1>(sums + (i - i0) * rowFloats, rowFloats, width, x0, x1, r, norm,
                                       firstIndex + (i - i0) * rowFloats, emit);
            }
        });
    };

    // Band b's row sums only read band b, and band b + 1's column sums only
    // read band b's last row, so the two run side by side.
    columnSums(0);
    for (int b = 0; b < bands; ++b) {
        if (b + 1 < bands)
            tbb::parallel_invoke([&] { rowSums(b); }, [&] { columnSums(b + 1); });
        else
            rowSums(b);
    }
}

}  // namespace vusk::box_detail
