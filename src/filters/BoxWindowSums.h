// The sliding window sums behind the mean filter, shared by every filter
// that needs windowed means with the mean filter's exact rounding (the box
// filter itself and the variance step of the guided filter).
//
// The image runs as kBoxFilterStrips column strips in parallel. Each strip
// keeps one running sum per column of its window (coordinates outside the
// image clamped to the border), slides them down the whole height and slides
// a row sum across the strip; the order of additions is fixed, so results are
// reproducible to the bit.
#pragma once

#include <algorithm>
#include <cstdint>

#include <tbb/parallel_for.h>

#include "filters/BoxFilter.h"
#include "filters/FilterBuffers.h"

namespace vusk::box_detail {

// Applies op(sum, leaving, entering) to every column sum of a strip, where the
// sums stand for the columns firstColumn .. firstColumn + count - 1 and the
// columns outside the image read the border column. The in-image run is one
// flat loop over floats so that it vectorises.
template <int N, typename Op>
inline void forEachColumnSum(float* sums, const float* rowA, const float* rowB, int firstColumn, int count,
                             int width, Op op) {
    // Entries [0, left) read column 0, [right, count) read column width - 1.
    const int left = std::min(count, std::max(0, -firstColumn));
    const int right = std::max(left, std::min(count, width - firstColumn));
    for (int j = 0; j < left; ++j)
        for (int c = 0; c < N; ++c) op(sums[j * N + c], rowA[c], rowB[c]);
    {
        float* s = sums + left * N;
        const std::int64_t offset = static_cast<std::int64_t>(firstColumn + left) * N;
        const float* a = rowA + offset;
        const float* b = rowB + offset;
        const int n = (right - left) * N;
        for (int f = 0; f < n; ++f) op(s[f], a[f], b[f]);
    }
    const std::int64_t lastOffset = static_cast<std::int64_t>(width - 1) * N;
    for (int j = right; j < count; ++j)
        for (int c = 0; c < N; ++c) op(sums[j * N + c], rowA[lastOffset + c], rowB[lastOffset + c]);
}

struct PlainSample {
    float operator()(float v) const { return v; }
};
struct SquaredSample {
    float operator()(float v) const { return v * v; }
};

// For every float of the image (index = pixel index * channels + channel)
// calls emit(index, mean), where mean is the window sum of sample(v) over the
// clamped (2r+1) x (2r+1) window times 1/(2r+1)^2. Each index is emitted once,
// by the strip that owns its column, after every read of that strip's source
// rows up to the window's lower edge. A negative radius works as radius 0.
template <typename P, typename Sample, typename Emit>
void slideBoxWindows(const P* srcPixels, int width, int height, int radius, Sample sample, Emit emit) {
    constexpr int N = FilterChannels<P>::count;
    if (width <= 0 || height <= 0) return;
    const int r = std::max(radius, 0);
    const int k = 2 * r + 1;
    // The window area in double: exact where an int product would overflow.
    const float norm = 1.0f / static_cast<float>(static_cast<double>(k) * k);
    const float* src = channelsOf(srcPixels);
    const std::int64_t rowFloats = static_cast<std::int64_t>(width) * N;
    auto srcRow = [&](int y) { return src + static_cast<std::int64_t>(std::clamp(y, 0, height - 1)) * rowFloats; };

    tbb::parallel_for(0, kBoxFilterStrips, [&](int strip) {
        const auto [x0, x1] = boxFilterStrip(strip, width);
        if (x1 <= x0) return;
        const int count = x1 - x0 + 2 * r;
        const int firstColumn = x0 - r;
        P* sumBuffer = allocateFilterBuffer<P>(static_cast<std::size_t>(count));
        float* sums = channelsOf(sumBuffer);

        // Column sums of the window around row 0, rows added in increasing order.
        {
            const float* row = srcRow(-r);
            forEachColumnSum<N>(sums, row, row, firstColumn, count, width,
                                [&](float& s, float v, float) { s = sample(v); });
            for (int y = -r + 1; y <= r; ++y) {
                row = srcRow(y);
                forEachColumnSum<N>(sums, row, row, firstColumn, count, width,
                                    [&](float& s, float v, float) { s += sample(v); });
            }
        }

        for (int y = 0; y < height; ++y) {
            const std::int64_t base = static_cast<std::int64_t>(y) * rowFloats + static_cast<std::int64_t>(x0) * N;
            float s[N];
            for (int c = 0; c < N; ++c) s[c] = sums[c];
            for (int j = 1; j <= 2 * r; ++j)
                for (int c = 0; c < N; ++c) s[c] += sums[j * N + c];
            for (int c = 0; c < N; ++c) emit(base + c, s[c] * norm);
            for (int x = 1; x < x1 - x0; ++x) {
                const float* leaving = sums + (x - 1) * N;
                const float* entering = sums + (x + 2 * r) * N;
                for (int c = 0; c < N; ++c) {
                    s[c] = (s[c] - leaving[c]) + entering[c];
                    emit(base + x * N + c, s[c] * norm);
                }
            }
            // Slide the window one row down (also after the last row, as the
            // order of rounding is part of the result).
            forEachColumnSum<N>(sums, srcRow(y - r), srcRow(y + r + 1), firstColumn, count, width,
                                [&](float& s, float leave, float enter) { s = (s - sample(leave)) + sample(enter); });
        }
        freeFilterBuffer(sumBuffer);
    });
}

}  // namespace vusk::box_detail
