#include "filters/GaussianApprox.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "core/ThreadBudget.h"
#include "filters/BoxFilter.h"
#include "filters/BoxWindowSums.h"
#include "filters/FilterBuffers.h"
#include "filters/GuidedFilterDetail.h"

namespace vusk {

namespace {

// dst = box(box(box(src))), the three passes running together piece of
// rows after piece of rows: pass one writes a ring of rows, pass two reads it
// into a second ring, pass three reads that into dst, so that only src and
// dst pass through memory. Each ring holds the rows of a window and some
// slack (coefficientRingRows), little enough to stay in the caches while the
// next pass reads it. Each piece waits for the rows it reads and, in a pass
// that writes a ring, for the next pass to have passed the rows it writes
// over; in place, pass three also waits for pass one to have read the rows
// of src it overwrites for the last time (with one lane a strip the waits
// between them already keep it 2r + 2 rows behind; this holds by itself).
// Each pass makes the additions of the mean filter alone, so the result is
// the same to the bit. A chain runs on one thread for as long as its next
// piece may run (see runBoxSlides), so that a pass mostly reads the ring
// rows the pass before wrote in its own core's cache.
template <typename P>
void chainedBoxPasses(P* dst, const P* src, int width, int height, int r) {
    using box_detail::BoxSlide;
    using box_detail::kChainedPieceRows;
    using box_detail::PlainSample;
    using box_detail::ringRowsFree;
    using box_detail::StoreRingRows;
    using box_detail::upstreamDone;
    const int threads = usableThreads();
    const int rows = guided_detail::coefficientRingRows(r, height);
    const bool ring = rows < height;
    const std::size_t ringPixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(rows);
    FilterBuffer<P> once(ringPixels), twice(ringPixels);
    const std::int64_t rowFloats = static_cast<std::int64_t>(width) * FilterChannels<P>::count;
    float* out = channelsOf(dst);
    auto store = [out](std::int64_t f, float mean) { out[f] = mean; };
    // One lane a strip: the three passes already give the threads 24 chains,
    // and lanes that wait on each other as well as on the pass before
    // measured no faster.
    constexpr int kLanes = 1;
    BoxSlide<P, 1, PlainSample, StoreRingRows> first({src}, width, height, r, PlainSample{},
                                                     StoreRingRows{once.floats(), rowFloats, rows}, threads, height,
                                                     kChainedPieceRows, kLanes);
    BoxSlide<P, 1, PlainSample, StoreRingRows> second({once.get()}, width, height, r, PlainSample{},
                                                      StoreRingRows{twice.floats(), rowFloats, rows}, threads, height,
                                                      kChainedPieceRows, kLanes);
    BoxSlide<P, 1, PlainSample, decltype(store)> third({twice.get()}, width, height, r, PlainSample{}, store, threads,
                                                       height, kChainedPieceRows, kLanes);
    if (ring) {
        second.readSourcesFromRing(rows);
        third.readSourcesFromRing(rows);
    }
    const bool inPlace = dst == src;
    auto ready = [&](int slide, int task) {
        if (slide == 0) return !ring || ringRowsFree(first, second, task, rows);
        if (slide == 1) return upstreamDone(first, second, task) && (!ring || ringRowsFree(second, third, task, rows));
        return upstreamDone(second, third, task) && (!inPlace || upstreamDone(first, third, task));
    };
    box_detail::runBoxSlides(ready, first, second, third);
}

// Three passes of box radius r; dst may be src.
template <typename P>
void threeBoxPasses(P* dst, const P* src, int width, int height, int r) {
    if (width <= 0 || height <= 0) return;
    if (r > mostBoxRadius(width, height)) {
        // Refused: the mean filter's guard message, dst left as it was.
        boxFilter(dst, src, width, height, r);
        return;
    }
    chainedBoxPasses(dst, src, width, height, r);
}

// trunc(0.39 * radius) in single precision.
int gaussianBoxRadius(float radius) {
    const float r = radius * 0.39f;
    return r >= 1.0f ? (r < 1.0e6f ? static_cast<int>(r) : 1000000) : 0;
}

}  // namespace

void gaussianApproxBlur(PixelRGB<float>* dst, const PixelRGB<float>* src, int width, int height, int radius) {
    threeBoxPasses(dst, src, width, height, gaussianBoxRadius(static_cast<float>(radius)));
}

void gaussianApproxBlur(float* dst, const float* src, int width, int height, int radius) {
    threeBoxPasses(dst, src, width, height, gaussianBoxRadius(static_cast<float>(radius)));
}

void gaussianApproxBlur(PixelARGB<float>* dst, const PixelARGB<float>* src, int width, int height, float radius) {
    threeBoxPasses(dst, src, width, height, gaussianBoxRadius(radius));
}

void boxFilterThrice(PixelRGB<float>* dst, const PixelRGB<float>* src, int width, int height, int radius) {
    threeBoxPasses(dst, src, width, height, radius);
}

void boxFilterBytes(const std::uint8_t* src, std::uint8_t* dst, int width, int height, int srcRowStride,
                    int dstRowStride, int srcPixelStride, int dstPixelStride, int radiusY, int radiusX,
                    std::int32_t* columnSums) {
    if (width <= 0 || height <= 0) return;
    const int ry = std::max(radiusY, 0);
    const int rx = std::max(radiusX, 0);
    const std::int64_t n = static_cast<std::int64_t>(2 * ry + 1) * (2 * rx + 1);
    auto in = [&](int x, int y) -> std::int32_t {
        return src[static_cast<std::int64_t>(y) * srcRowStride + static_cast<std::int64_t>(x) * srcPixelStride];
    };
    std::int32_t* C = columnSums;
    for (int x = 0; x < width; ++x) {
        std::int32_t s = 0;
        for (int k = -ry; k <= ry; ++k) s += in(x, std::clamp(k, 0, height - 1));
        C[x] = s;
    }
    for (int y = 0; y < height; ++y) {
        std::int64_t s = 0;
        for (int k = -rx; k <= rx; ++k) s += C[std::clamp(k, 0, width - 1)];
        std::uint8_t* out = dst + static_cast<std::int64_t>(y) * dstRowStride;
        for (int x = 0; x < width; ++x) {
            out[static_cast<std::int64_t>(x) * dstPixelStride] = static_cast<std::uint8_t>(s / n);
            s += C[std::min(x + rx + 1, width - 1)] - C[std::max(x - rx, 0)];
        }
        const int enter = std::min(y + ry + 1, height - 1);
        const int leave = std::max(y - ry, 0);
        for (int x = 0; x < width; ++x) C[x] += in(x, enter) - in(x, leave);
    }
}

}  // namespace vusk
