// The per-pixel loop of the filter passes and the small pixel formulas they
// share.
#pragma once

#include <algorithm>
#include <cstdint>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>

#include "core/ImageProcessingStatus.h"
#include "core/Types.h"

namespace vusk {

// fn(i) for every pixel index i of a width x height image, in parallel; each
// index must touch only its own pixels. Nothing runs when a side is not positive.
template <typename F>
void forEachPixelIndex(int width, int height, F fn) {
    if (width <= 0 || height <= 0) return;
    const std::int64_t n = static_cast<std::int64_t>(width) * height;
    tbb::parallel_for(tbb::blocked_range<std::int64_t>(0, n), [&](const tbb::blocked_range<std::int64_t>& r) {
        for (std::int64_t i = r.begin(); i < r.end(); ++i) fn(i);
    });
}

// fn(begin, end) for runs of pixel indices that together cover a width x
// height image once, in parallel: the form for loops that work on many
// pixels a step. Nothing runs when a side is not positive.
template <typename F>
void forEachPixelRun(int width, int height, F fn) {
    if (width <= 0 || height <= 0) return;
    const std::int64_t n = static_cast<std::int64_t>(width) * height;
    tbb::parallel_for(tbb::blocked_range<std::int64_t>(0, n),
                      [&](const tbb::blocked_range<std::int64_t>& r) { fn(r.begin(), r.end()); });
}

// The width x height pixels at from copied to to (not overlapping), runs of
// pixels in parallel.
template <typename T>
void copyPixels(const T* from, T* to, int width, int height) {
    forEachPixelRun(width, height,
                    [&](std::int64_t begin, std::int64_t end) { std::copy(from + begin, from + end, to + begin); });
}

// fn(y) for every row y in [0, height), rows in parallel.
template <typename F>
void forEachRow(int height, F fn) {
    if (height <= 0) return;
    tbb::parallel_for(tbb::blocked_range<int>(0, height), [&](const tbb::blocked_range<int>& rows) {
        for (int y = rows.begin(); y < rows.end(); ++y) fn(y);
    });
}

// forEachRow for the long loops of a run that may be stopped: status (may be
// null) is asked before every band of at most kStopBandRows rows, and a stop
// throws ImageProcessingStatus::cancelException, leaving the rows of the
// bands not begun unwritten.
template <typename F>
void forEachRowUnlessStopped(int height, const ImageProcessingStatus* status, F fn) {
    if (height <= 0) return;
    tbb::parallel_for(
        tbb::blocked_range<int>(0, height, kStopBandRows),
        [&](const tbb::blocked_range<int>& rows) {
            throwIfCanceled(status);
            for (int y = rows.begin(); y < rows.end(); ++y) fn(y);
        },
        tbb::simple_partitioner());
}

// forEachPixelRun with runs of whole bands of rows, status asked before
// each as forEachRowUnlessStopped asks it.
template <typename F>
void forEachPixelRunUnlessStopped(int width, int height, const ImageProcessingStatus* status, F fn) {
    if (width <= 0 || height <= 0) return;
    const std::int64_t w = width;
    tbb::parallel_for(
        tbb::blocked_range<int>(0, height, kStopBandRows),
        [&](const tbb::blocked_range<int>& rows) {
            throwIfCanceled(status);
            fn(rows.begin() * w, rows.end() * w);
        },
        tbb::simple_partitioner());
}

// Rec. 601 luma, unclamped.
inline float luma(float r, float g, float b) { return 0.299f * r + 0.587f * g + 0.114f * b; }
inline float luma(const PixelRGB<float>& p) { return luma(p.r, p.g, p.b); }

// The overlay blend of blend onto base: darker bases are multiplied, lighter
// ones screened, so a blend of 0.5 returns base and base 0.5 takes the screen.
inline float overlayBlend(float base, float blend) {
    return base < 0.5f ? 2.0f * base * blend : 1.0f - 2.0f * (1.0f - base) * (1.0f - blend);
}

}  // namespace vusk
