#include "filters/ResizeArea.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "filters/FilterBuffers.h"

namespace vusk {

namespace {

// Whole pixels first .. last touched by the span [lo, hi), with the part of
// the first and of the last one that lies inside it. When hi is a whole
// number the last pixel lies outside and gets weight 0.
struct Span {
    int first, last;
    float firstWeight, lastWeight;

    Span(float lo, float hi) {
        const float fl = std::floor(lo);
        const float fh = std::floor(hi);
        first = static_cast<int>(fl);
        last = static_cast<int>(fh);
        firstWeight = fl + 1.0f - lo;
        lastWeight = hi - fh;
    }
    // The same span where a pixel that holds the whole span weighs the span's
    // length. The two-sided product above is not the overlap there (the
    // gather method meets that case only when a footprint lies inside one
    // source pixel, where one shared weight normalises away); the scatter
    // method meets it for almost every source pixel of a reduction.
    static Span overlap(float lo, float hi) {
        Span s(lo, hi);
        if (s.first == s.last) {
            s.firstWeight = hi - lo;
            s.lastWeight = 1.0f;
        }
        return s;
    }
    float weight(int i) const {
        float w = 1.0f;
        if (i == first) w *= firstWeight;
        if (i == last) w *= lastWeight;
        return w;
    }
};

// The source pixels along one axis that each destination pixel reads, with
// their weights: clamped to the source and without the pixels of weight 0 (a
// footprint ending on a whole number), which add nothing to either sum.
struct Footprints {
    std::vector<int> first;       // per destination pixel: its first source pixel
    std::vector<int> begin;       // per destination pixel, and one more: its range in weights
    std::vector<float> weights;   // Span::weight of each source pixel read, in order

    Footprints(int dstSide, int srcSide, float origin, float length) : first(dstSide), begin(dstSide + 1) {
        const float inv = 1.0f / static_cast<float>(dstSide);
        for (int d = 0; d < dstSide; ++d) {
            const Span span((static_cast<float>(d) * length) * inv + origin,
                            (static_cast<float>(d + 1) * length) * inv + origin);
            begin[d] = static_cast<int>(weights.size());
            int lo = std::max(span.first, 0);
            int hi = std::min(span.last, srcSide - 1);
            while (lo <= hi && span.weight(hi) == 0.0f) --hi;
            while (lo <= hi && span.weight(lo) == 0.0f) ++lo;
            first[d] = lo;
            for (int i = lo; i <= hi; ++i) weights.push_back(span.weight(i));
        }
        begin[dstSide] = static_cast<int>(weights.size());
    }
};

// Each destination pixel sums w * v and w over its footprint, rows in
// increasing order and columns in increasing order within a row, w being the
// column weight times the row weight. The rows of the footprint are the
// outer loop of a whole destination row, so that the sums of the row's
// pixels advance side by side and the source rows stream once.
template <typename P>
void resizeAreaGather(const P* srcPixels, P* dstPixels, int srcW, int srcH, int dstW, int dstH, float rectX,
                      float rectY, float rectW, float rectH) {
    constexpr int N = FilterChannels<P>::count;
    if (dstW <= 0 || dstH <= 0) return;
    const float* src = channelsOf(srcPixels);
    float* dst = channelsOf(dstPixels);
    const Footprints rows(dstH, srcH, rectY, rectH);
    const Footprints cols(dstW, srcW, rectX, rectW);

    tbb::parallel_for(tbb::blocked_range<int>(0, dstH), [&](const tbb::blocked_range<int>& range) {
        std::vector<float> sums(static_cast<std::size_t>(dstW) * (N + 1));
        for (int y = range.begin(); y < range.end(); ++y) {
            std::fill(sums.begin(), sums.end(), 0.0f);
            for (int j = rows.begin[y]; j < rows.begin[y + 1]; ++j) {
                const float wr = rows.weights[j];
                const float* in = src + static_cast<std::int64_t>(rows.first[y] + j - rows.begin[y]) * srcW * N;
                for (int x = 0; x < dstW; ++x) {
                    float* sum = sums.data() + static_cast<std::size_t>(x) * (N + 1);
                    float s[N + 1];
                    for (int k = 0; k <= N; ++k) s[k] = sum[k];
                    const float* v = in + static_cast<std::int64_t>(cols.first[x]) * N;
                    for (int i = cols.begin[x]; i < cols.begin[x + 1]; ++i, v += N) {
                        const float w = cols.weights[i] * wr;
                        for (int k = 0; k < N; ++k) s[k] += w * v[k];
                        s[N] += w;
                    }
                    for (int k = 0; k <= N; ++k) sum[k] = s[k];
                }
            }
            // A footprint that covers no source pixel has nothing to average.
            float* out = dst + static_cast<std::int64_t>(y) * dstW * N;
            for (int x = 0; x < dstW; ++x) {
                const float* sum = sums.data() + static_cast<std::size_t>(x) * (N + 1);
                for (int k = 0; k < N; ++k) out[x * N + k] = sum[N] > 0.0f ? sum[k] / sum[N] : 0.0f;
            }
        }
    });
}

template <typename P>
void resizeAreaWhole(const P* src, P* dst, int srcW, int srcH, int dstW, int dstH) {
    resizeAreaGather(src, dst, srcW, srcH, dstW, dstH, 0.0f, 0.0f, static_cast<float>(srcW),
                     static_cast<float>(srcH));
}

template <typename P>
void resizeAreaScatterT(const P* srcPixels, P* dstPixels, int srcW, int srcH, int dstW, int dstH) {
    constexpr int N = FilterChannels<P>::count;
    if (srcW == dstW && srcH == dstH) {
        if (srcW > 0 && srcH > 0)
            std::memcpy(dstPixels, srcPixels, static_cast<std::size_t>(srcW) * srcH * sizeof(P));
        return;
    }
    if (dstW <= 0 || dstH <= 0) return;
    const float* src = channelsOf(srcPixels);
    float* dst = channelsOf(dstPixels);
    const std::size_t dstCount = static_cast<std::size_t>(dstW) * dstH;
    float* weights = reinterpret_cast<float*>(MemoryManager::instance()->allocate(dstCount * sizeof(float), true));

    tbb::parallel_for(0, dstH, [&](int y) {
        std::fill_n(dst + static_cast<std::int64_t>(y) * dstW * N, static_cast<std::size_t>(dstW) * N, 0.0f);
    });

    // Neighbouring source pixels add into the same destination pixels, so the
    // accumulation stays on this thread.
    const float invSrcH = 1.0f / static_cast<float>(srcH);
    const float invSrcW = 1.0f / static_cast<float>(srcW);
    for (int sy = 0; sy < srcH; ++sy) {
        const Span rows = Span::overlap((static_cast<float>(sy) * static_cast<float>(dstH)) * invSrcH,
                                        (static_cast<float>(sy + 1) * static_cast<float>(dstH)) * invSrcH);
        const int r0 = std::max(rows.first, 0);
        const int r1 = std::min(rows.last, dstH - 1);
        const float* in = src + static_cast<std::int64_t>(sy) * srcW * N;
        for (int sx = 0; sx < srcW; ++sx) {
            const Span cols = Span::overlap((static_cast<float>(sx) * static_cast<float>(dstW)) * invSrcW,
                                            (static_cast<float>(sx + 1) * static_cast<float>(dstW)) * invSrcW);
            const int c0 = std::max(cols.first, 0);
            const int c1 = std::min(cols.last, dstW - 1);
            const float* v = in + static_cast<std::int64_t>(sx) * N;
            for (int r = r0; r <= r1; ++r) {
                const float wr = rows.weight(r);
                for (int c = c0; c <= c1; ++c) {
                    const float w = cols.weight(c) * wr;
                    const std::int64_t d = static_cast<std::int64_t>(r) * dstW + c;
                    for (int k = 0; k < N; ++k) dst[d * N + k] = v[k] * w + dst[d * N + k];
                    weights[d] += w;
                }
            }
        }
    }

    tbb::parallel_for(0, dstH, [&](int y) {
        for (int x = 0; x < dstW; ++x) {
            const std::int64_t d = static_cast<std::int64_t>(y) * dstW + x;
            const float w = weights[d] > 0.0f ? weights[d] : 1.0f;
            for (int k = 0; k < N; ++k) dst[d * N + k] /= w;
        }
    });
    MemoryManager::instance()->free(reinterpret_cast<unsigned char*>(weights));
}

}  // namespace

#define VUSK_RESIZE_AREA_FOR(P)                                                                                  \
    void resizeArea(const P* src, P* dst, int srcW, int srcH, int dstW, int dstH) {                              \
        resizeAreaWhole(src, dst, srcW, srcH, dstW, dstH);                                                       \
    }                                                                                                            \
    void resizeArea(const P* src, P* dst, int srcW, int srcH, int dstW, int dstH, float rectX, float rectY,      \
                    float rectW, float rectH) {                                                                  \
        resizeAreaGather(src, dst, srcW, srcH, dstW, dstH, rectX, rectY, rectW, rectH);                          \
    }                                                                                                            \
    P* resizeAreaAlloc(const P* src, int srcW, int srcH, int dstW, int dstH) {                                   \
        return allocateAndFill<P, resizeAreaWhole<P>>(src, srcW, srcH, dstW, dstH);                                                    \
    }

VUSK_RESIZE_AREA_FOR(float)
VUSK_RESIZE_AREA_FOR(PixelRGB<float>)
VUSK_RESIZE_AREA_FOR(PixelARGB<float>)
VUSK_RESIZE_AREA_FOR(PixelRGBA<float>)
#undef VUSK_RESIZE_AREA_FOR

#define VUSK_RESIZE_AREA_SCATTER_FOR(P)                                                                          \
    void resizeAreaScatter(const P* src, P* dst, int srcW, int srcH, int dstW, int dstH) {                       \
        resizeAreaScatterT(src, dst, srcW, srcH, dstW, dstH);                                                    \
    }                                                                                                            \
    P* resizeAreaScatterAlloc(const P* src, int srcW, int srcH, int dstW, int dstH) {                            \
        return allocateAndFill<P, resizeAreaScatterT<P>>(src, srcW, srcH, dstW, dstH);                                             \
    }

VUSK_RESIZE_AREA_SCATTER_FOR(float)
VUSK_RESIZE_AREA_SCATTER_FOR(PixelARGB<float>)
VUSK_RESIZE_AREA_SCATTER_FOR(PixelRGBA<float>)
#undef VUSK_RESIZE_AREA_SCATTER_FOR

}  // namespace vusk
