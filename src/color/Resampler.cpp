/*
 * Resizes interleaved 8-bit or float images with separable filter kernels, or by copying the
 * nearest pixel. For the kernels, a list of weighted source positions is built for each axis;
 * source rows are then filtered across into float rows, and those are summed down into output
 * rows. This runs either in bands with small scratch buffers or in two passes over a buffer of the
 * whole source height. The lists are finished before the parallel loops start and are only read
 * there. Source rows may be padded, while output rows are written without gaps.
 */
#include "color/Resampler.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <numbers>
#include <utility>
#include <vector>

#include "core/MemoryManager.h"
#include "core/ThreadBudget.h"

namespace vusk {

namespace {

// In source pixels before stretching. It must reach as far as resampleKernelWeight is non-zero, or
// buildTaps would cut the kernel off.
float kernelRadius(ResampleKernel kernel) { return kernel == ResampleKernel::Linear ? 1.0f : 2.0f; }

float sinc(float x) {
    // The limit at 0; the division below would be 0 / 0.
    if (x == 0.0f) return 1.0f;
    const float px = std::numbers::pi_v<float> * x;
    return std::sin(px) / px;
}

// Taps of one axis in flat arrays: output i uses count[i] taps from first[i].
struct AxisTaps {
    // index and weight run in parallel, with the outputs' runs one after the other. The indices
    // are already clamped to the source, so readers need no bounds check.
    std::vector<int> first, count, index;
    std::vector<float> weight;
};

// Both lengths must be at least 1. Example: 4 to 2 pixels, Linear with antialiasing, gives scale,
// stretch and support 2. Output 0 has its centre at 0.5 and visits k = -1 .. 2 with weights 0.25,
// 0.75, 0.75, 0.25; divided by their sum 2 they become 0.125, 0.375, 0.375, 0.125, and k = -1
// reads pixel 0.
AxisTaps buildTaps(int srcLength, int dstLength, ResampleKernel kernel, bool antialias) {
    AxisTaps taps;
    taps.first.resize(static_cast<std::size_t>(dstLength));
    taps.count.resize(static_cast<std::size_t>(dstLength));
    const double scale = static_cast<double>(srcLength) / dstLength;
    // Shrinking with antialiasing stretches the kernel over 1/scale output
    // pixels' worth of source; otherwise the kernel keeps its own width.
    const double stretch = antialias && scale > 1.0 ? scale : 1.0;
    const double support = kernelRadius(kernel) * stretch;
    for (int i = 0; i < dstLength; ++i) {
        // Pixel centres lie at half positions in both images, which keeps the two aligned at their
        // edges and not at their first samples.
        const double centre = (i + 0.5) * scale - 0.5;
        const int lo = static_cast<int>(std::ceil(centre - support));
        const int hi = static_cast<int>(std::floor(centre + support));
        const std::size_t start = taps.index.size();
        double sum = 0.0;
        for (int k = lo; k <= hi; ++k) {
            const float w = resampleKernelWeight(kernel, static_cast<float>((k - centre) / stretch));
            // At equal lengths Linear and CatmullRom are exactly 0 at every neighbour, so one tap
            // of weight 1 remains and the axis is copied.
            if (w == 0.0f) continue;
            // The weight was taken at the unclamped k, so the border pixel is repeated outwards
            // and may appear in several taps of one output.
            taps.index.push_back(std::clamp(k, 0, srcLength - 1));
            taps.weight.push_back(w);
            sum += w;
        }
        if (taps.index.size() == start) {
            // Cannot happen for these kernels (the centre tap is within the
            // support), but never leave an output without a source.
            taps.index.push_back(std::clamp(static_cast<int>(std::lround(centre)), 0, srcLength - 1));
            taps.weight.push_back(1.0f);
            sum = 1.0;
        }
        // Dividing by the sum keeps flat areas at their level, since sampled weights do not in
        // general add up to 1, least of all when stretched.
        for (std::size_t t = start; t < taps.index.size(); ++t)
            taps.weight[t] = static_cast<float>(taps.weight[t] / sum);
        taps.first[static_cast<std::size_t>(i)] = static_cast<int>(start);
        taps.count[static_cast<std::size_t>(i)] = static_cast<int>(taps.index.size() - start);
    }
    return taps;
}

template <typename S>
inline float load(const S* p) {
    return static_cast<float>(*p);
}

template <typename S>
inline void store(S* p, float v) {
    // Float samples keep the overshoot that negative kernel weights cause. Other types are rounded
    // and limited to 0 .. 255; in the default rounding mode ties go to even, so 2.5 becomes 2.
    if constexpr (std::is_same_v<S, float>) {
        *p = v;
    } else {
        // NaN and negatives go to 0.
        const float r = std::nearbyint(v);
        *p = static_cast<S>(!(r > 0.0f) ? 0.0f : (r > 255.0f ? 255.0f : r));
    }
}

// One row of the horizontal pass with the channel count known at compile time,
// so the accumulator lives in registers.
template <typename S, int C>
void horizontalRow(const S* in, float* out, int dw, const AxisTaps& taps) {
    const int* first = taps.first.data();
    const int* count = taps.count.data();
    const int* index = taps.index.data();
    const float* weight = taps.weight.data();
    for (int x = 0; x < dw; ++x) {
        float acc[C] = {};
        for (int t = first[x], e = first[x] + count[x]; t < e; ++t) {
            // Taps count pixels, not samples, hence the factor C.
            const S* px = in + static_cast<std::ptrdiff_t>(index[t]) * C;
            const float w = weight[t];
            for (int c = 0; c < C; ++c) acc[c] += w * load(px + c);
        }
        for (int c = 0; c < C; ++c) out[static_cast<std::ptrdiff_t>(x) * C + c] = acc[c];
    }
}

// Picks the fixed-count version for 1, 3 and 4 channels; other counts take the same sums with the
// channel loop outside the taps.
template <typename S>
void horizontalRow(const S* in, float* out, int dw, const AxisTaps& taps, int channels) {
    switch (channels) {
        case 1: horizontalRow<S, 1>(in, out, dw, taps); break;
        case 3: horizontalRow<S, 3>(in, out, dw, taps); break;
        case 4: horizontalRow<S, 4>(in, out, dw, taps); break;
        default: {
            for (int x = 0; x < dw; ++x)
                for (int c = 0; c < channels; ++c) {
                    float acc = 0.0f;
                    for (int t = taps.first[static_cast<std::size_t>(x)],
                             e = t + taps.count[static_cast<std::size_t>(x)];
                         t < e; ++t)
                        acc +=
                            taps.weight[static_cast<std::size_t>(t)] *
                            load(in + static_cast<std::ptrdiff_t>(taps.index[static_cast<std::size_t>(t)]) * channels +
                                 c);
                    out[static_cast<std::ptrdiff_t>(x) * channels + c] = acc;
                }
        }
    }
}

// Output rows a band of the banded form takes: at least two bands a thread.
int verticalBandRows(int dstHeight) {
    // With 8 usable threads, 400 output rows give bands of 25, and 4000 rows give 250, cut to 128.
    // The lower limit wins for small images: 40 rows make five bands of 8.
    constexpr int kFewest = 8, kMost = 128;
    return std::clamp(dstHeight / (2 * std::max(usableThreads(), 1)), kFewest, kMost);
}

// Source rows [lo, hi] that output rows [y0, y1) read.
std::pair<int, int> sourceRowsOf(const AxisTaps& v, int y0, int y1) {
    // buildTaps appends the runs in output order, so the taps of y0 .. y1 - 1 form one unbroken
    // range. It is never empty for y0 < y1, because every output has at least one tap; the
    // dereference below relies on that.
    const auto first = static_cast<std::size_t>(v.first[static_cast<std::size_t>(y0)]);
    const auto last =
        static_cast<std::size_t>(v.first[static_cast<std::size_t>(y1 - 1)] + v.count[static_cast<std::size_t>(y1 - 1)]);
    const auto [lo, hi] = std::minmax_element(v.index.begin() + static_cast<std::ptrdiff_t>(first),
                                              v.index.begin() + static_cast<std::ptrdiff_t>(last));
    return {*lo, *hi};
}

// The banded form reads the source rows at the bands' edges once for each
// band; it is taken while that costs at most this share of the rows more.
constexpr double kMostRowsReadAgain = 0.15;

// S is the sample type of both images. dst must not overlap src, as output rows are written while
// source rows are still being read.
template <typename S>
void resampleTyped(const PixelBufferView& src, const PixelBufferTarget& dst, int channels, ResampleKernel kernel,
                   bool antialias) {
    const int sh = src.size.height;
    const int dw = dst.size.width, dh = dst.size.height;
    const AxisTaps hTaps = buildTaps(src.size.width, dw, kernel, antialias);
    const AxisTaps vTaps = buildTaps(sh, dh, kernel, antialias);
    const std::size_t tmpRow = static_cast<std::size_t>(dw) * channels;
    const auto* srcBase = static_cast<const unsigned char*>(src.data);
    S* dstBase = static_cast<S*>(dst.data);
    const auto horizontal = [&](int y, float* out) {
        horizontalRow(reinterpret_cast<const S*>(srcBase + static_cast<std::size_t>(y) * src.rowBytes), out, dw, hTaps,
                      channels);
    };
    // Output row y from the horizontally resampled source rows, row r of
    // them at rows + (r - lo) * tmpRow.
    const auto vertical = [&](int y, const float* rows, int lo, std::vector<float>& acc) {
        // acc is reused from row to row, so the previous sums must go first.
        std::fill(acc.begin(), acc.end(), 0.0f);
        const int f = vTaps.first[static_cast<std::size_t>(y)];
        for (int t = f, e = f + vTaps.count[static_cast<std::size_t>(y)]; t < e; ++t) {
            const float* in = rows + static_cast<std::size_t>(vTaps.index[static_cast<std::size_t>(t)] - lo) * tmpRow;
            const float w = vTaps.weight[static_cast<std::size_t>(t)];
            // Adds whole rows tap by tap, so memory is walked in order and not down the columns.
            for (std::size_t i = 0; i < tmpRow; ++i) acc[i] += w * in[i];
        }
        S* out = dstBase + static_cast<std::size_t>(y) * tmpRow;
        for (std::size_t i = 0; i < tmpRow; ++i) store(out + i, acc[i]);
    };

    // In bands of output rows, each resampling across the source rows it
    // reads into rows of its own: no buffer of all the source rows. Every
    // row comes out of the same sums as in one pass over the whole.
    const int bandRows = verticalBandRows(dh);
    const int bands = (dh + bandRows - 1) / bandRows;
    std::int64_t rowsRead = 0;
    for (int b = 0; b < bands; ++b) {
        // Rows that neighbouring bands both need are counted in each. Example: 4000 to 400 rows,
        // Linear with antialiasing and 16 bands of 25, reads 255 rows in the first and last band
        // and 260 in the others, 4150 in all; the limit is 4600, so the bands are used.
        const auto [lo, hi] = sourceRowsOf(vTaps, b * bandRows, std::min(dh, (b + 1) * bandRows));
        rowsRead += hi - lo + 1;
    }
    // A single band would run on one thread, so that case goes to the two passes below, which
    // split both directions.
    if (bands > 1 && static_cast<double>(rowsRead) <= (1.0 + kMostRowsReadAgain) * sh) {
        // A band's rows in its thread's part of one pool block: buffers a
        // band apart would stay in the threads' heaps once freed.
        int mostRows = 0;
        // Every slot gets the size of the largest band, so any thread can take any band.
        for (int b = 0; b < bands; ++b) {
            const auto [lo, hi] = sourceRowsOf(vTaps, b * bandRows, std::min(dh, (b + 1) * bandRows));
            mostRows = std::max(mostRows, hi - lo + 1);
        }
        const std::size_t part = static_cast<std::size_t>(mostRows) * tmpRow;
        const int slots = std::max(tbb::this_task_arena::max_concurrency(), 1);
        const PoolBlock scratch(static_cast<std::uint64_t>(part) * static_cast<std::uint64_t>(slots) * sizeof(float));
        tbb::parallel_for(tbb::blocked_range<int>(0, bands, 1), [&](const tbb::blocked_range<int>& r) {
            // Threads working in one arena at the same time have different indices, so no two
            // write to the same part. The clamp keeps the offset inside the block whatever index
            // comes back.
            const int slot = std::clamp(tbb::this_task_arena::current_thread_index(), 0, slots - 1);
            float* rows = scratch.as<float>() + static_cast<std::size_t>(slot) * part;
            std::vector<float> acc(tmpRow);
            for (int b = r.begin(); b < r.end(); ++b) {
                const int y0 = b * bandRows, y1 = std::min(dh, y0 + bandRows);
                // The same call as in the sizing loop, so hi - lo + 1 cannot exceed mostRows.
                const auto [lo, hi] = sourceRowsOf(vTaps, y0, y1);
                // The scratch rows hold leftovers of earlier bands; all of lo .. hi must be
                // refilled before vertical reads them.
                for (int y = lo; y <= hi; ++y) horizontal(y, rows + static_cast<std::size_t>(y - lo) * tmpRow);
                for (int y = y0; y < y1; ++y) vertical(y, rows, lo, acc);
            }
        });
        return;
    }

    // Rows of the horizontally resampled source; every one is written before it is read.
    std::unique_ptr<float[]> tmp(new float[tmpRow * static_cast<std::size_t>(sh)]);
    tbb::parallel_for(tbb::blocked_range<int>(0, sh), [&](const tbb::blocked_range<int>& r) {
        for (int y = r.begin(); y < r.end(); ++y) horizontal(y, tmp.get() + static_cast<std::size_t>(y) * tmpRow);
    });
    // parallel_for returns only when its work is done, so all of tmp is filled by now. Its first
    // row is source row 0, hence lo is 0.
    tbb::parallel_for(tbb::blocked_range<int>(0, dh), [&](const tbb::blocked_range<int>& r) {
        std::vector<float> acc(tmpRow);
        for (int y = r.begin(); y < r.end(); ++y) vertical(y, tmp.get(), 0, acc);
    });
}

}  // namespace

// t is the distance from the centre in kernel units, already divided by the stretch. The weights
// are not normalised; buildTaps does that.
float resampleKernelWeight(ResampleKernel kernel, float t) {
    const float x = std::fabs(t);
    switch (kernel) {
        case ResampleKernel::Linear: return x < 1.0f ? 1.0f - x : 0.0f;
        case ResampleKernel::CatmullRom:
            // Keys cubic with B = 0, C = 0.5.
            if (x < 1.0f) return (1.5f * x - 2.5f) * x * x + 1.0f;
            // The outer piece is 0 at 1 and 2 and negative between, -0.0625 at 1.5. This sharpens
            // edges and lets results leave the input range.
            if (x < 2.0f) return ((-0.5f * x + 2.5f) * x - 4.0f) * x + 2.0f;
            return 0.0f;
        case ResampleKernel::Lanczos2: return x < 2.0f ? sinc(x) * sinc(x * 0.5f) : 0.0f;
    }
    return 0.0f;
}

// Uses the same buildTaps as resampleSeparable, so the weights match it. A length below 1 gives an
// empty list.
std::vector<std::vector<ResampleTap>> resampleTaps(int srcLength, int dstLength, ResampleKernel kernel,
                                                   bool antialias) {
    std::vector<std::vector<ResampleTap>> out;
    if (srcLength < 1 || dstLength < 1) return out;
    const AxisTaps taps = buildTaps(srcLength, dstLength, kernel, antialias);
    out.resize(static_cast<std::size_t>(dstLength));
    for (int i = 0; i < dstLength; ++i) {
        const int f = taps.first[static_cast<std::size_t>(i)];
        for (int t = f; t < f + taps.count[static_cast<std::size_t>(i)]; ++t)
            out[static_cast<std::size_t>(i)].push_back(
                {taps.index[static_cast<std::size_t>(t)], taps.weight[static_cast<std::size_t>(t)]});
    }
    return out;
}

void resampleSeparable(const PixelBufferView& src, const PixelBufferTarget& dst, int channels, SampleType type,
                       ResampleKernel kernel, bool antialias) {
    // An empty image or channel count leaves dst untouched, and keeps buildTaps from dividing by
    // 0.
    if (src.size.width < 1 || src.size.height < 1 || dst.size.width < 1 || dst.size.height < 1 || channels < 1) return;
    if (type == SampleType::UInt8)
        resampleTyped<std::uint8_t>(src, dst, channels, kernel, antialias);
    else
        resampleTyped<float>(src, dst, channels, kernel, antialias);
}

// Copies pixelBytes bytes per pixel without interpreting them, so any sample format works.
void resampleNearest(const PixelBufferView& src, const PixelBufferTarget& dst, std::size_t pixelBytes) {
    const int sw = src.size.width, sh = src.size.height;
    const int dw = dst.size.width, dh = dst.size.height;
    if (sw < 1 || sh < 1 || dw < 1 || dh < 1) return;
    const double sx = static_cast<double>(sw) / dw, sy = static_cast<double>(sh) / dh;
    std::vector<int> column(static_cast<std::size_t>(dw));
    // Takes the source pixel under the output pixel's centre: 5 to 2 pixels gives 1.25 and 3.75,
    // so columns 1 and 3. Computed once, as every row uses the same columns; the min guards
    // against rounding up to sw.
    for (int x = 0; x < dw; ++x)
        column[static_cast<std::size_t>(x)] = std::min(sw - 1, static_cast<int>((x + 0.5) * sx));
    const auto* srcBase = static_cast<const unsigned char*>(src.data);
    auto* dstBase = static_cast<unsigned char*>(dst.data);
    tbb::parallel_for(tbb::blocked_range<int>(0, dh), [&](const tbb::blocked_range<int>& r) {
        for (int y = r.begin(); y < r.end(); ++y) {
            const int srcY = std::min(sh - 1, static_cast<int>((y + 0.5) * sy));
            const unsigned char* in = srcBase + static_cast<std::size_t>(srcY) * src.rowBytes;
            unsigned char* out = dstBase + static_cast<std::size_t>(y) * dw * pixelBytes;
            for (int x = 0; x < dw; ++x)
                std::memcpy(out + static_cast<std::size_t>(x) * pixelBytes,
                            in + static_cast<std::size_t>(column[static_cast<std::size_t>(x)]) * pixelBytes,
                            pixelBytes);
        }
    });
}

}  // namespace vusk
