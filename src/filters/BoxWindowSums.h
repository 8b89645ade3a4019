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

#include "core/ThreadBudget.h"
#include "filters/BoxFilter.h"
#include "filters/FilterBuffers.h"

namespace vusk::box_detail {

struct PlainSample {
    float operator()(float v) const { return v; }
};
struct SquaredSample {
    float operator()(float v) const { return v * v; }
};

// Floats of a padded row of column sums a band keeps: about a megabyte
// for a band, so that the band's sums stay in cache between the vertical
// pass that writes them and the horizontal pass that reads them.
inline constexpr std::int64_t kBoxBandFloats = std::int64_t(1) << 18;

// Rows of a band whose padded rows of column sums hold paddedRowFloats
// floats each: about kBoxBandFloats in all, at least minimum rows (the rows
// the row sums slide across at once), at most the image. The bands change
// how the work is split, never the result.
inline int boxBandRows(std::int64_t paddedRowFloats, int height, int minimum) {
    const std::int64_t rows = kBoxBandFloats / std::max<std::int64_t>(paddedRowFloats, 1);
    return static_cast<int>(std::clamp<std::int64_t>(rows, minimum, std::max(height, 1)));
}

// Floats of a row whose column sums one task slides down a band: about a
// quarter of a thread's share of the row, whole pixels of whole cache lines
// (16 * channels floats), so that a chunk owns the border pixel it pads
// from and the chunks share out evenly; at least 128 floats, so that the
// reads still stream.
inline std::int64_t columnChunkFloats(std::int64_t rowFloats, int threads, int channels) {
    const std::int64_t unit = 16 * channels;
    const std::int64_t share = rowFloats / (4 * std::max(threads, 1));
    const std::int64_t floats = std::clamp<std::int64_t>(share, 128, 4096);
    return (floats + unit - 1) / unit * unit;
}

// The running sums of G rows across one strip: row g's column sums are at
// sums + g * stride, entry j standing for column x0 - r + j; the window sum
// of the strip's first pixel adds entries 0 .. 2r left to right, then slides
// one column at a time (leaving entry subtracted first). The G rows are
// independent chains, interleaved so that their additions overlap. Pixel x
// of row g is emitted at firstIndex + g * rowFloats + x * N.
template <int N, int G, typename Emit>
inline void slideRowSums(const float* sums, std::int64_t stride, int pixels, int r, float norm,
                         std::int64_t firstIndex, std::int64_t rowFloats, Emit& emit) {
    float s[G][N];
    for (int g = 0; g < G; ++g)
        for (int c = 0; c < N; ++c) s[g][c] = sums[g * stride + c];
    for (int j = 1; j <= 2 * r; ++j)
        for (int g = 0; g < G; ++g)
            for (int c = 0; c < N; ++c) s[g][c] += sums[g * stride + j * N + c];
    for (int g = 0; g < G; ++g)
        for (int c = 0; c < N; ++c) emit(firstIndex + g * rowFloats + c, s[g][c] * norm);
    for (int x = 1; x < pixels; ++x) {
        const std::int64_t leaving = static_cast<std::int64_t>(x - 1) * N;
        const std::int64_t entering = static_cast<std::int64_t>(x + 2 * r) * N;
        for (int g = 0; g < G; ++g)
            for (int c = 0; c < N; ++c) {
                const float* row = sums + g * stride;
                s[g][c] = (s[g][c] - row[leaving + c]) + row[entering + c];
                emit(firstIndex + g * rowFloats + x * N + c, s[g][c] * norm);
            }
    }
}

// For every float of the image (index = pixel index * channels + channel)
// calls emit(index, mean), where mean is the window sum of sample(v) over the
// clamped (2r+1) x (2r+1) window times 1/(2r+1)^2. Each index is emitted
// once; emit must not write the source. A negative radius works as radius 0.
//
// A column sum slides from the top of the image down (the window of row 0
// adds its rows in increasing order, then the leaving row is subtracted
// first); a row sum slides across one of kBoxFilterStrips column strips from
// its left edge. The image runs in bands of bandRows rows (0: boxBandRows):
// the vertical pass slides the column sums of a band, column chunks in
// parallel, and keeps them all, each row padded with r copies of its border
// columns' sums on either side; the horizontal pass then slides the row sums
// of every row group of every strip of the band from those, in parallel.
// The vertical pass of one band runs beside the horizontal pass of the band
// before, so that each step waits once, and every source row comes from
// memory once. The order of additions is fixed by the image alone, so results
// are the same to the bit for any bands and any number of threads.
template <typename P, typename Sample, typename Emit>
void slideBoxWindows(const P* srcPixels, int width, int height, int radius, Sample sample, Emit emit,
                     int bandRows = 0) {
    constexpr int N = FilterChannels<P>::count;
    // Float-plane rows slide across four at once: one chain alone waits on
    // each of its additions (pixels already carry three or four chains).
    constexpr int G = N == 1 ? 4 : 1;
    if (width <= 0 || height <= 0) return;
    const int r = std::max(radius, 0);
    const int k = 2 * r + 1;
    // The window area in double: exact where an int product would overflow.
    const float norm = 1.0f / static_cast<float>(static_cast<double>(k) * k);
    const float* src = channelsOf(srcPixels);
    const std::int64_t rowFloats = static_cast<std::int64_t>(width) * N;
    const std::int64_t padFloats = static_cast<std::int64_t>(r) * N;
    const std::int64_t paddedFloats = rowFloats + 2 * padFloats;
    auto srcRow = [&](int y) { return src + static_cast<std::int64_t>(std::clamp(y, 0, height - 1)) * rowFloats; };
    const int threads = usableThreads();
    if (bandRows <= 0) bandRows = boxBandRows(paddedFloats, height, G);
    bandRows = std::min(bandRows, height);
    const int bands = (height + bandRows - 1) / bandRows;

    // Two bands of padded column sums: the one the vertical pass fills and
    // the one the horizontal pass reads.
    const std::size_t bandFloats = static_cast<std::size_t>(bandRows) * static_cast<std::size_t>(paddedFloats);
    FilterBuffer<float> bandBuffer(2 * bandFloats);
    auto bandSums = [&](int band) { return bandBuffer.floats() + static_cast<std::size_t>(band % 2) * bandFloats; };

    const std::int64_t chunkFloats = columnChunkFloats(rowFloats, threads, N);
    const int chunks = static_cast<int>((rowFloats + chunkFloats - 1) / chunkFloats);
    auto verticalPass = [&](int band, int chunk) {
        const std::int64_t f0 = chunk * chunkFloats;
        const std::int64_t n = std::min(rowFloats - f0, chunkFloats);
        const int y0 = band * bandRows;
        const int y1 = std::min(height, y0 + bandRows);
        float* sums = bandSums(band);
        for (int y = y0; y < y1; ++y) {
            float* row = sums + static_cast<std::int64_t>(y - y0) * paddedFloats;
            float* out = row + padFloats + f0;
            if (y == 0) {
                // The window around row 0, rows added in increasing order.
                const float* in = srcRow(-r) + f0;
                for (std::int64_t f = 0; f < n; ++f) out[f] = sample(in[f]);
                for (int w = -r + 1; w <= r; ++w) {
                    in = srcRow(w) + f0;
                    for (std::int64_t f = 0; f < n; ++f) out[f] += sample(in[f]);
                }
            } else {
                const float* previous = (y == y0 ? bandSums(band - 1) + static_cast<std::int64_t>(bandRows - 1) *
                                                                             paddedFloats
                                                 : row - paddedFloats) +
                                        padFloats + f0;
                const float* leave = srcRow(y - 1 - r) + f0;
                const float* enter = srcRow(y + r) + f0;
                for (std::int64_t f = 0; f < n; ++f) out[f] = (previous[f] - sample(leave[f])) + sample(enter[f]);
            }
            // Columns outside the image read the border column.
            if (f0 == 0)
                for (std::int64_t f = 0; f < padFloats; ++f) row[f] = row[padFloats + f % N];
            if (f0 + n == rowFloats)
                for (std::int64_t f = 0; f < padFloats; ++f)
                    row[padFloats + rowFloats + f] = row[padFloats + rowFloats - N + f % N];
        }
    };
    const int groups = (bandRows + G - 1) / G;
    auto horizontalPass = [&](int band, int task) {
        const int group = task / kBoxFilterStrips;
        const auto [x0, x1] = boxFilterStrip(task % kBoxFilterStrips, width);
        const int y = band * bandRows + group * G;
        const int rows = std::min(std::min(height, (band + 1) * bandRows) - y, G);
        if (x1 <= x0 || rows <= 0) return;
        // Entry j of a strip's sums stands for column x0 - r + j: padded
        // entry x0 + j.
        const float* sums = bandSums(band) + static_cast<std::int64_t>(group * G) * paddedFloats +
                            static_cast<std::int64_t>(x0) * N;
        const std::int64_t first = static_cast<std::int64_t>(y) * rowFloats + static_cast<std::int64_t>(x0) * N;
        if (rows == G)
            slideRowSums<N, G>(sums, paddedFloats, x1 - x0, r, norm, first, rowFloats, emit);
        else
            for (int g = 0; g < rows; ++g)
                slideRowSums<N, 1>(sums + g * paddedFloats, paddedFloats, x1 - x0, r, norm, first + g * rowFloats,
                                   rowFloats, emit);
    };

    // Step s fills band s and reads band s - 1.
    const int horizontalTasks = groups * kBoxFilterStrips;
    for (int step = 0; step <= bands; ++step) {
        const int vertical = step < bands ? chunks : 0;
        const int horizontal = step > 0 ? horizontalTasks : 0;
        tbb::parallel_for(0, vertical + horizontal, [&](int task) {
            if (task < vertical)
                verticalPass(step, task);
            else
                horizontalPass(step - 1, task - vertical);
        });
    }
}

}  // namespace vusk::box_detail
