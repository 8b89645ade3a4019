#include "filters/ResizeArea.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "filters/FilterBuffers.h"
#include "filters/VectorPaths.h"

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
    std::vector<int> first;      // per destination pixel: its first source pixel
    std::vector<int> begin;      // per destination pixel, and one more: its range in weights
    std::vector<float> weights;  // Span::weight of each source pixel read, in order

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
// column weight times the row weight, and divides the first by the second.
// Every path below keeps that order, so they agree to the bit.
struct AreaRow {
    const float* src;
    const float* srcEnd;
    std::int64_t rowFloats;
    const Footprints& rows;
    const Footprints& cols;
    // The source row of step j of destination row y's footprint.
    const float* sourceRow(int y, int j) const {
        return src + static_cast<std::int64_t>(rows.first[y] + j - rows.begin[y]) * rowFloats;
    }
};

// Destination pixels [x0, x1) of row y. The rows of the footprint are the
// outer loop, so that the sums of the row's pixels advance side by side and
// the source rows stream once; sums is scratch of (x1 - x0) * (N + 1) floats.
template <int N>
void areaRowPlain(const AreaRow& a, int y, int x0, int x1, float* sums, float* out) {
    std::fill_n(sums, static_cast<std::size_t>(x1 - x0) * (N + 1), 0.0f);
    for (int j = a.rows.begin[y]; j < a.rows.begin[y + 1]; ++j) {
        const float wr = a.rows.weights[j];
        const float* in = a.sourceRow(y, j);
        for (int x = x0; x < x1; ++x) {
            float* sum = sums + static_cast<std::size_t>(x - x0) * (N + 1);
            float s[N + 1];
            for (int k = 0; k <= N; ++k) s[k] = sum[k];
            const float* v = in + static_cast<std::int64_t>(a.cols.first[x]) * N;
            for (int i = a.cols.begin[x]; i < a.cols.begin[x + 1]; ++i, v += N) {
                const float w = a.cols.weights[i] * wr;
                for (int k = 0; k < N; ++k) s[k] += w * v[k];
                s[N] += w;
            }
            for (int k = 0; k <= N; ++k) sum[k] = s[k];
        }
    }
    // A footprint that covers no source pixel has nothing to average.
    for (int x = x0; x < x1; ++x) {
        const float* sum = sums + static_cast<std::size_t>(x - x0) * (N + 1);
        for (int k = 0; k < N; ++k) out[x * N + k] = sum[N] > 0.0f ? sum[k] / sum[N] : 0.0f;
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
// The footprints of eight neighbouring destination columns as lanes, for
// the AVX2 float-plane path: step i of group g reads source column
// index[(g * steps + i) * 8 + lane] with weight weight[...]; a column with
// fewer than steps source pixels has weight 0 (and a valid column) there.
// A group is whole when its columns read four source pixels each, one after
// the other (a reduction by 4): it is loaded as four vectors and transposed,
// its lanes in the order kWholeLanes, in which its weights are kept.
struct FootprintLanes {
    static constexpr int kWholeLanes[8] = {0, 2, 4, 6, 1, 3, 5, 7};
    int groups = 0;
    int steps = 0;
    std::vector<std::int32_t> index;
    std::vector<float> weight;
    std::vector<char> whole;

    explicit FootprintLanes(const Footprints& cols) {
        const int dstW = static_cast<int>(cols.first.size());
        groups = dstW / 8;
        for (int x = 0; x < groups * 8; ++x) steps = std::max(steps, cols.begin[x + 1] - cols.begin[x]);
        index.assign(static_cast<std::size_t>(groups) * steps * 8, 0);
        weight.assign(index.size(), 0.0f);
        whole.assign(groups, 0);
        for (int g = 0; g < groups; ++g) {
            bool isWhole = steps == 4;
            for (int l = 0; l < 8 && isWhole; ++l) {
                const int x = g * 8 + l;
                isWhole = cols.begin[x + 1] - cols.begin[x] == 4 && cols.first[x] == cols.first[g * 8] + 4 * l;
            }
            whole[g] = isWhole;
            for (int l = 0; l < 8; ++l) {
                const int x = g * 8 + (isWhole ? kWholeLanes[l] : l);
                const int count = cols.begin[x + 1] - cols.begin[x];
                for (int i = 0; i < steps; ++i) {
                    const std::size_t at = (static_cast<std::size_t>(g) * steps + i) * 8 + l;
                    index[at] = cols.first[x] + std::min(i, std::max(count - 1, 0));
                    weight[at] = i < count ? cols.weights[cols.begin[x] + i] : 0.0f;
                }
            }
        }
    }
};

// The four steps of a whole group: 32 source floats from v, step i of lane
// kWholeLanes[l] in lane l of step[i].
VUSK_TARGET_AVX2 inline void transposeWholeGroup(const float* v, __m256 step[4]) {
    const __m256 r0 = _mm256_loadu_ps(v);
    const __m256 r1 = _mm256_loadu_ps(v + 8);
    const __m256 r2 = _mm256_loadu_ps(v + 16);
    const __m256 r3 = _mm256_loadu_ps(v + 24);
    const __m256 t0 = _mm256_unpacklo_ps(r0, r1);
    const __m256 t1 = _mm256_unpackhi_ps(r0, r1);
    const __m256 t2 = _mm256_unpacklo_ps(r2, r3);
    const __m256 t3 = _mm256_unpackhi_ps(r2, r3);
    step[0] = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
    step[1] = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
    step[2] = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
    step[3] = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
}

// A float plane eight destination pixels a vector. A padded step adds
// 0 * 0 (the gather skips the lane), which leaves both sums as they are.
VUSK_TARGET_AVX2 void areaRowPlaneAvx2(const AreaRow& a, const FootprintLanes& lanes, int y, float* sums, float* out) {
    const __m256 zero = _mm256_setzero_ps();
    for (int g = 0; g < lanes.groups; ++g) {
        __m256 s = zero;
        __m256 ws = zero;
        const std::int32_t* index = lanes.index.data() + static_cast<std::size_t>(g) * lanes.steps * 8;
        const float* weight = lanes.weight.data() + static_cast<std::size_t>(g) * lanes.steps * 8;
        for (int j = a.rows.begin[y]; j < a.rows.begin[y + 1]; ++j) {
            const __m256 wr = _mm256_set1_ps(a.rows.weights[j]);
            const float* in = a.sourceRow(y, j);
            if (lanes.whole[g]) {
                __m256 v[4];
                transposeWholeGroup(in + index[0], v);
                for (int i = 0; i < 4; ++i) {
                    const __m256 w = _mm256_mul_ps(_mm256_loadu_ps(weight + i * 8), wr);
                    s = _mm256_add_ps(s, _mm256_mul_ps(w, v[i]));
                    ws = _mm256_add_ps(ws, w);
                }
                continue;
            }
            for (int i = 0; i < lanes.steps; ++i) {
                const __m256 cw = _mm256_loadu_ps(weight + i * 8);
                const __m256 w = _mm256_mul_ps(cw, wr);
                const __m256 live = _mm256_cmp_ps(cw, zero, _CMP_NEQ_OQ);
                const __m256i at = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(index + i * 8));
                const __m256 v = _mm256_mask_i32gather_ps(zero, in, at, live, 4);
                s = _mm256_add_ps(s, _mm256_mul_ps(w, v));
                ws = _mm256_add_ps(ws, w);
            }
        }
        const __m256 covered = _mm256_cmp_ps(ws, zero, _CMP_GT_OQ);
        __m256 mean = _mm256_and_ps(_mm256_div_ps(s, ws), covered);
        if (lanes.whole[g]) mean = _mm256_permutevar8x32_ps(mean, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
        _mm256_storeu_ps(out + g * 8, mean);
    }
    const int dstW = static_cast<int>(a.cols.first.size());
    areaRowPlain<1>(a, y, lanes.groups * 8, dstW, sums, out);
}

// RGB and four-float pixels one destination pixel a vector. An RGB pixel is
// loaded as three floats and a 1, so that the fourth lane sums the weights
// (the buffer's last pixel apart, four floats are loaded and the fourth
// replaced).
template <int N>
VUSK_TARGET_AVX2 void areaRowPixelsAvx2(const AreaRow& a, int y, float* out) {
    const int dstW = static_cast<int>(a.cols.first.size());
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 zero = _mm_setzero_ps();
    for (int x = 0; x < dstW; ++x) {
        __m128 s = zero;
        float ws = 0.0f;
        for (int j = a.rows.begin[y]; j < a.rows.begin[y + 1]; ++j) {
            const float wr = a.rows.weights[j];
            const float* v = a.sourceRow(y, j) + static_cast<std::int64_t>(a.cols.first[x]) * N;
            for (int i = a.cols.begin[x]; i < a.cols.begin[x + 1]; ++i, v += N) {
                const float w = a.cols.weights[i] * wr;
                __m128 p;
                if constexpr (N == 3)
                    p = _mm_blend_ps(v + 4 <= a.srcEnd ? _mm_loadu_ps(v) : _mm_setr_ps(v[0], v[1], v[2], 0.0f), one, 8);
                else
                    p = _mm_loadu_ps(v);
                s = _mm_add_ps(s, _mm_mul_ps(_mm_set1_ps(w), p));
                ws += w;
            }
        }
        if constexpr (N == 3) ws = _mm_cvtss_f32(_mm_shuffle_ps(s, s, 3));
        const __m128 mean = ws > 0.0f ? _mm_div_ps(s, _mm_set1_ps(ws)) : zero;
        if constexpr (N == 3) {
            _mm_storel_pi(reinterpret_cast<__m64*>(out + x * N), mean);
            _mm_store_ss(out + x * N + 2, _mm_movehl_ps(mean, mean));
        } else
            _mm_storeu_ps(out + x * N, mean);
    }
}
#endif

template <typename P>
void resizeAreaGather(const P* srcPixels, P* dstPixels, int srcW, int srcH, int dstW, int dstH, float rectX,
                      float rectY, float rectW, float rectH) {
    constexpr int N = FilterChannels<P>::count;
    if (dstW <= 0 || dstH <= 0) return;
    float* dst = channelsOf(dstPixels);
    const Footprints rows(dstH, srcH, rectY, rectH);
    const Footprints cols(dstW, srcW, rectX, rectW);
    const float* src = channelsOf(srcPixels);
    const AreaRow area{src, src + static_cast<std::int64_t>(srcW) * srcH * N, static_cast<std::int64_t>(srcW) * N, rows,
                       cols};
    const bool avx2 = activeVectorPath() == VectorPath::Avx2;
#if defined(__x86_64__) && defined(__GNUC__)
    std::optional<FootprintLanes> lanes;
    if (N == 1 && avx2) lanes.emplace(cols);
#endif

    tbb::parallel_for(tbb::blocked_range<int>(0, dstH), [&](const tbb::blocked_range<int>& range) {
        std::vector<float> sums(static_cast<std::size_t>(dstW) * (N + 1));
        for (int y = range.begin(); y < range.end(); ++y) {
            float* out = dst + static_cast<std::int64_t>(y) * dstW * N;
#if defined(__x86_64__) && defined(__GNUC__)
            if (avx2) {
                if constexpr (N == 1)
                    areaRowPlaneAvx2(area, *lanes, y, sums.data(), out);
                else
                    areaRowPixelsAvx2<N>(area, y, out);
                continue;
            }
#endif
            areaRowPlain<N>(area, y, 0, dstW, sums.data(), out);
        }
    });
}

template <typename P>
void resizeAreaWhole(const P* src, P* dst, int srcW, int srcH, int dstW, int dstH) {
    resizeAreaGather(src, dst, srcW, srcH, dstW, dstH, 0.0f, 0.0f, static_cast<float>(srcW), static_cast<float>(srcH));
}

// The source-driven form gives the gather's coverage average; only equal
// sizes are a plain copy.
template <typename P>
void resizeAreaScatterT(const P* src, P* dst, int srcW, int srcH, int dstW, int dstH) {
    if (srcW == dstW && srcH == dstH) {
        if (srcW > 0 && srcH > 0) std::memcpy(dst, src, static_cast<std::size_t>(srcW) * srcH * sizeof(P));
        return;
    }
    resizeAreaWhole(src, dst, srcW, srcH, dstW, dstH);
}

}  // namespace

#define VUSK_RESIZE_AREA_FOR(P) \
    void resizeArea(const P* src, P* dst, int srcW, int srcH, int dstW, int dstH) { \
        resizeAreaWhole(src, dst, srcW, srcH, dstW, dstH); \
    } \
    void resizeArea(const P* src, P* dst, int srcW, int srcH, int dstW, int dstH, float rectX, float rectY, \
                    float rectW, float rectH) { \
        resizeAreaGather(src, dst, srcW, srcH, dstW, dstH, rectX, rectY, rectW, rectH); \
    } \
    P* resizeAreaAlloc(const P* src, int srcW, int srcH, int dstW, int dstH) { \
        return allocateAndFill<P, resizeAreaWhole<P>>(src, srcW, srcH, dstW, dstH); \
    }

VUSK_RESIZE_AREA_FOR(float)
VUSK_RESIZE_AREA_FOR(PixelRGB<float>)
VUSK_RESIZE_AREA_FOR(PixelARGB<float>)
VUSK_RESIZE_AREA_FOR(PixelRGBA<float>)
#undef VUSK_RESIZE_AREA_FOR

#define VUSK_RESIZE_AREA_SCATTER_FOR(P) \
    void resizeAreaScatter(const P* src, P* dst, int srcW, int srcH, int dstW, int dstH) { \
        resizeAreaScatterT(src, dst, srcW, srcH, dstW, dstH); \
    } \
    P* resizeAreaScatterAlloc(const P* src, int srcW, int srcH, int dstW, int dstH) { \
        return allocateAndFill<P, resizeAreaScatterT<P>>(src, srcW, srcH, dstW, dstH); \
    }

VUSK_RESIZE_AREA_SCATTER_FOR(float)
VUSK_RESIZE_AREA_SCATTER_FOR(PixelARGB<float>)
VUSK_RESIZE_AREA_SCATTER_FOR(PixelRGBA<float>)
#undef VUSK_RESIZE_AREA_SCATTER_FOR

}  // namespace vusk
