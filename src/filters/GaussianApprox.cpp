#include "filters/GaussianApprox.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "core/ThreadBudget.h"
#include "filters/BoxFilter.h"
#include "filters/BoxWindowSums.h"
#include "filters/FilterBuffers.h"
#include "filters/PixelLoops.h"

namespace vusk {

namespace {

// dst = box(box(box(src))), dst and src apart, the three passes running
// together band of rows after band of rows: pass one writes dst, pass two
// reads it into tmp, pass three reads tmp into dst, each piece of a strip
// waiting for the rows it reads (and, in pass three, for pass two to be done
// with the rows of dst it overwrites). Each pass makes the additions of the
// mean filter alone, so the result is the same to the bit.
template <typename P>
void chainedBoxPasses(P* dst, const P* src, P* tmp, int width, int height, int r) {
    using box_detail::BoxSlide;
    using box_detail::kChainedPieceRows;
    using box_detail::PlainSample;
    using box_detail::upstreamDone;
    const int threads = usableThreads();
    auto store = [](float* to) { return [to](std::int64_t f, float mean) { to[f] = mean; }; };
    using Store = decltype(store(nullptr));
    // One lane a strip: the three passes already give the threads 24 chains,
    // and lanes that wait on each other as well as on the pass before
    // measured no faster.
    constexpr int kLanes = 1;
    BoxSlide<P, 1, PlainSample, Store> first({src}, width, height, r, PlainSample{}, store(channelsOf(dst)), threads,
                                             height, kChainedPieceRows, kLanes);
    BoxSlide<P, 1, PlainSample, Store> second({dst}, width, height, r, PlainSample{}, store(channelsOf(tmp)),
                                              threads, height, kChainedPieceRows, kLanes);
    BoxSlide<P, 1, PlainSample, Store> third({tmp}, width, height, r, PlainSample{}, store(channelsOf(dst)), threads,
                                             height, kChainedPieceRows, kLanes);
    auto ready = [&](int slide, int task) {
        if (slide == 1) return upstreamDone(first, second, task);
        if (slide == 2) return upstreamDone(second, third, task);
        return true;
    };
    box_detail::runBoxSlides(threads, ready, first, second, third);
}

// Three passes of box radius r.
template <typename P>
void threeBoxPasses(P* dst, const P* src, int width, int height, int r) {
    if (width <= 0 || height <= 0) return;
    const std::size_t count = static_cast<std::size_t>(width) * height;
    FilterBuffer<P> tmp(count);
    if (dst != src && r <= mostBoxRadius(width, height)) {
        chainedBoxPasses(dst, src, tmp.get(), width, height, r);
        return;
    }
    // In place, or refused: the passes one after another, ping-ponging
    // between dst and tmp; in place, src is copied to tmp first so that the
    // first pass does not read what it writes.
    const P* first = src;
    if (dst == src) {
        forEachRow(height, [&](int y) {
            const std::size_t offset = static_cast<std::size_t>(y) * width;
            std::memcpy(tmp.get() + offset, src + offset, static_cast<std::size_t>(width) * sizeof(P));
        });
        first = tmp.get();
    }
    boxFilter(dst, first, width, height, r);
    boxFilter(tmp.get(), dst, width, height, r);
    boxFilter(dst, tmp.get(), width, height, r);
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
