#include "filters/BoxFilter.h"

#include <algorithm>
#include <cstdint>

#include <tbb/parallel_for.h>

#include "filters/FilterBuffers.h"

namespace vusk {

namespace {

// Applies op(sum, leaving, entering) to every column sum of a strip, where the
// sums stand for the columns x0 - r .. x1 + r - 1 and the columns outside the
// image read the border column. The in-image run is one flat loop over floats
// so that it vectorises.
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

template <typename P>
void boxFilterStrips(P* dstPixels, const P* srcPixels, int width, int height, int radius) {
    constexpr int N = FilterChannels<P>::count;
    if (width <= 0 || height <= 0) return;
    // A negative radius has no meaning; it filters like radius 0 rather than
    // sizing the column sums below zero.
    const int r = std::max(radius, 0);
    const int k = 2 * r + 1;
    const float norm = 1.0f / static_cast<float>(k * k);
    const float* src = channelsOf(srcPixels);
    float* dst = channelsOf(dstPixels);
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
                                [](float& s, float v, float) { s = v; });
            for (int y = -r + 1; y <= r; ++y) {
                row = srcRow(y);
                forEachColumnSum<N>(sums, row, row, firstColumn, count, width,
                                    [](float& s, float v, float) { s += v; });
            }
        }

        for (int y = 0; y < height; ++y) {
            float* out = dst + static_cast<std::int64_t>(y) * rowFloats + static_cast<std::int64_t>(x0) * N;
            float s[N];
            for (int c = 0; c < N; ++c) s[c] = sums[c];
            for (int j = 1; j <= 2 * r; ++j)
                for (int c = 0; c < N; ++c) s[c] += sums[j * N + c];
            for (int c = 0; c < N; ++c) out[c] = s[c] * norm;
            for (int x = 1; x < x1 - x0; ++x) {
                const float* leaving = sums + (x - 1) * N;
                const float* entering = sums + (x + 2 * r) * N;
                for (int c = 0; c < N; ++c) {
                    s[c] = (s[c] - leaving[c]) + entering[c];
                    out[x * N + c] = s[c] * norm;
                }
            }
            // Slide the window one row down (also after the last row, as the
            // order of rounding is part of the result).
            forEachColumnSum<N>(sums, srcRow(y - r), srcRow(y + r + 1), firstColumn, count, width,
                                [](float& s, float leave, float enter) { s = (s - leave) + enter; });
        }
        freeFilterBuffer(sumBuffer);
    });
}

}  // namespace

void boxFilter(float* dst, const float* src, int width, int height, int radius) {
    boxFilterStrips(dst, src, width, height, radius);
}
void boxFilter(PixelRGB<float>* dst, const PixelRGB<float>* src, int width, int height, int radius) {
    boxFilterStrips(dst, src, width, height, radius);
}
void boxFilter(PixelARGB<float>* dst, const PixelARGB<float>* src, int width, int height, int radius) {
    boxFilterStrips(dst, src, width, height, radius);
}
void boxFilter(PixelRGBA<float>* dst, const PixelRGBA<float>* src, int width, int height, int radius) {
    boxFilterStrips(dst, src, width, height, radius);
}

}  // namespace vusk
