#include "filters/ResizeBilinear.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include <tbb/parallel_for.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "filters/FilterBuffers.h"
#include "filters/VectorPaths.h"

namespace vusk {

namespace {

template <typename P>
bool copyIfSameSize(const P* src, P* dst, int srcW, int srcH, int dstW, int dstH) {
    if (srcW != dstW || srcH != dstH) return false;
    if (srcW > 0 && srcH > 0) std::memcpy(dst, src, static_cast<std::size_t>(srcW) * srcH * sizeof(P));
    return true;
}

// Where each destination column samples the source: the first floats of its
// left and right source pixels and the weights of the two, the same for every
// row and so worked out once per call. Columns from wholeVectorEnd on have
// the last source pixel on their right, where a four-float load of an RGB
// pixel would reach past the row.
struct ColumnTaps {
    std::vector<std::int32_t> left, right;
    std::vector<float> leftWeight, rightWeight;
    int srcWidth;
    int wholeVectorEnd = 0;

    ColumnTaps(int srcW, int dstW, int channels)
        : left(dstW), right(dstW), leftWeight(dstW), rightWeight(dstW), srcWidth(srcW) {
        const float scaleX = cornerAlignedScale(srcW, dstW);
        wholeVectorEnd = dstW;
        for (int x = 0; x < dstW; ++x) {
            const float sx = static_cast<float>(x) * scaleX;
            const int ix = static_cast<int>(sx);
            const float fx = sx - static_cast<float>(ix);
            const int ir = ix + 1 < srcW ? ix + 1 : ix;
            left[x] = ix * channels;
            right[x] = ir * channels;
            leftWeight[x] = 1.0f - fx;
            rightWeight[x] = fx;
            if (ir == srcW - 1 && wholeVectorEnd == dstW) wholeVectorEnd = x;
        }
    }
};

// Destination columns [x0, dstW) of one row from source rows row0 (weight
// 1 - fy) and row1 (fy). The weights of the four source pixels are the
// products of a column and a row weight, and the four terms add left to right.
template <int N>
inline void bilinearRow(const float* row0, const float* row1, float fy, const ColumnTaps& taps, float* out, int x0,
                        int dstW) {
    const float gy = 1.0f - fy;
    const std::int32_t* left = taps.left.data();
    const std::int32_t* right = taps.right.data();
    const float* lw = taps.leftWeight.data();
    const float* rw = taps.rightWeight.data();
    for (int x = x0; x < dstW; ++x) {
        const float w00 = lw[x] * gy;
        const float w10 = rw[x] * gy;
        const float w01 = lw[x] * fy;
        const float w11 = rw[x] * fy;
        for (int k = 0; k < N; ++k)
            out[x * N + k] =
                w00 * row0[left[x] + k] + w10 * row0[right[x] + k] + w01 * row1[left[x] + k] + w11 * row1[right[x] + k];
    }
}

template <int N>
void bilinearRowPlain(const float* row0, const float* row1, float fy, const ColumnTaps& taps, float* out, int dstW) {
    bilinearRow<N>(row0, row1, fy, taps, out, 0, dstW);
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same rows with AVX2: a float plane eight columns a step (the source
// pixels permuted out of one load per row where the columns are close, as
// in an enlargement, gathered otherwise), RGB and four-float pixels one
// pixel a vector. Plain
// multiplies and adds in the plain order, so every value rounds as above.
template <int N>
VUSK_TARGET_AVX2 void bilinearRowAvx2(const float* row0, const float* row1, float fy, const ColumnTaps& taps,
                                      float* out, int dstW) {
    const float gy = 1.0f - fy;
    const std::int32_t* left = taps.left.data();
    const std::int32_t* right = taps.right.data();
    const float* lw = taps.leftWeight.data();
    const float* rw = taps.rightWeight.data();
    int x = 0;
    if constexpr (N == 1) {
        const __m256 vfy = _mm256_set1_ps(fy);
        const __m256 vgy = _mm256_set1_ps(gy);
        for (; x + 8 <= dstW; x += 8) {
            __m256i l = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(left + x));
            __m256i r = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(right + x));
            __m256 p00, p10, p01, p11;
            const int base = left[x];
            if (right[x + 7] - base < 8 && base + 8 <= taps.srcWidth) {
                // An enlargement: the eight columns read within eight source
                // pixels, picked out of one load per row.
                const __m256i b = _mm256_set1_epi32(base);
                l = _mm256_sub_epi32(l, b);
                r = _mm256_sub_epi32(r, b);
                const __m256 s0 = _mm256_loadu_ps(row0 + base);
                const __m256 s1 = _mm256_loadu_ps(row1 + base);
                p00 = _mm256_permutevar8x32_ps(s0, l);
                p10 = _mm256_permutevar8x32_ps(s0, r);
                p01 = _mm256_permutevar8x32_ps(s1, l);
                p11 = _mm256_permutevar8x32_ps(s1, r);
            } else {
                p00 = _mm256_i32gather_ps(row0, l, 4);
                p10 = _mm256_i32gather_ps(row0, r, 4);
                p01 = _mm256_i32gather_ps(row1, l, 4);
                p11 = _mm256_i32gather_ps(row1, r, 4);
            }
            const __m256 wl = _mm256_loadu_ps(lw + x);
            const __m256 wr = _mm256_loadu_ps(rw + x);
            const __m256 t00 = _mm256_mul_ps(_mm256_mul_ps(wl, vgy), p00);
            const __m256 t10 = _mm256_mul_ps(_mm256_mul_ps(wr, vgy), p10);
            const __m256 t01 = _mm256_mul_ps(_mm256_mul_ps(wl, vfy), p01);
            const __m256 t11 = _mm256_mul_ps(_mm256_mul_ps(wr, vfy), p11);
            _mm256_storeu_ps(out + x, _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(t00, t10), t01), t11));
        }
    } else {
        // An RGB pixel is loaded and stored as four floats: the fourth is the
        // next pixel's first, rewritten when that pixel's turn comes, and
        // the columns that reach the last source pixel are left to the tail.
        const int end = N == 4 ? dstW : std::min(taps.wholeVectorEnd, dstW - 1);
        for (; x < end; ++x) {
            const __m128 t00 = _mm_mul_ps(_mm_set1_ps(lw[x] * gy), _mm_loadu_ps(row0 + left[x]));
            const __m128 t10 = _mm_mul_ps(_mm_set1_ps(rw[x] * gy), _mm_loadu_ps(row0 + right[x]));
            const __m128 t01 = _mm_mul_ps(_mm_set1_ps(lw[x] * fy), _mm_loadu_ps(row1 + left[x]));
            const __m128 t11 = _mm_mul_ps(_mm_set1_ps(rw[x] * fy), _mm_loadu_ps(row1 + right[x]));
            _mm_storeu_ps(out + x * N, _mm_add_ps(_mm_add_ps(_mm_add_ps(t00, t10), t01), t11));
        }
    }
    bilinearRow<N>(row0, row1, fy, taps, out, x, dstW);
}
#endif

template <int N>
using BilinearRowFn = void (*)(const float*, const float*, float, const ColumnTaps&, float*, int);

template <int N>
BilinearRowFn<N> bilinearRowFor(VectorPath path) {
#if defined(__x86_64__) && defined(__GNUC__)
    if (path == VectorPath::Avx2) return bilinearRowAvx2<N>;
#endif
    (void)path;
    return bilinearRowPlain<N>;
}

template <typename P>
void resizeBilinearT(const P* src, P* dst, int srcW, int srcH, int dstW, int dstH) {
    if (copyIfSameSize(src, dst, srcW, srcH, dstW, dstH)) return;
    if (dstW <= 0 || dstH <= 0 || srcW <= 0 || srcH <= 0) return;
    const BilinearRows<P> rows(src, srcW, srcH, dstW, dstH);
    tbb::parallel_for(0, dstH, [&](int y) { rows.row(y, dst + static_cast<std::int64_t>(y) * dstW); });
}

template <typename P>
void resizeNearestT(const P* src, P* dst, int srcW, int srcH, int dstW, int dstH) {
    if (copyIfSameSize(src, dst, srcW, srcH, dstW, dstH)) return;
    if (dstW <= 0 || dstH <= 0 || srcW <= 0 || srcH <= 0) return;
    tbb::parallel_for(0, dstH, [&](int y) {
        // 64-bit products: srcH * y overflows 32 bits on large images.
        const std::int64_t sy = static_cast<std::int64_t>(srcH) * y / dstH;
        const P* in = src + sy * srcW;
        P* out = dst + static_cast<std::int64_t>(y) * dstW;
        for (int x = 0; x < dstW; ++x) out[x] = in[static_cast<std::int64_t>(srcW) * x / dstW];
    });
}

}  // namespace

template <typename P>
struct BilinearRows<P>::Taps {
    ColumnTaps columns;
    BilinearRowFn<FilterChannels<P>::count> row;
};

template <typename P>
BilinearRows<P>::BilinearRows(const P* src, int srcW, int srcH, int dstW, int dstH)
    : src_(channelsOf(src)),
      srcW_(srcW),
      srcH_(srcH),
      dstW_(dstW),
      dstH_(dstH),
      scaleY_(cornerAlignedScale(srcH, dstH)),
      taps_(std::make_unique<const Taps>(Taps{ColumnTaps(srcW, dstW, FilterChannels<P>::count),
                                              bilinearRowFor<FilterChannels<P>::count>(activeVectorPath())})) {}

template <typename P>
BilinearRows<P>::~BilinearRows() = default;

template <typename P>
void BilinearRows<P>::row(int y, P* out) const {
    constexpr int N = FilterChannels<P>::count;
    const std::int64_t srcRow = static_cast<std::int64_t>(srcW_) * N;
    // Equal sizes copy bit for bit, as the whole resampling does.
    if (srcW_ == dstW_ && srcH_ == dstH_) {
        std::memcpy(channelsOf(out), src_ + y * srcRow, static_cast<std::size_t>(srcRow) * sizeof(float));
        return;
    }
    const float sy = static_cast<float>(y) * scaleY_;
    const int iy = static_cast<int>(sy);
    const float fy = sy - static_cast<float>(iy);
    const int lower = iy + 1 < srcH_ ? iy + 1 : iy;
    taps_->row(src_ + iy * srcRow, src_ + lower * srcRow, fy, taps_->columns, channelsOf(out), dstW_);
}

template class BilinearRows<float>;
template class BilinearRows<PixelRGB<float>>;
template class BilinearRows<PixelARGB<float>>;
template class BilinearRows<PixelRGBA<float>>;

#define VUSK_RESIZE_FOR(P) \
    void resizeBilinear(const P* src, P* dst, int srcW, int srcH, int dstW, int dstH) { \
        resizeBilinearT(src, dst, srcW, srcH, dstW, dstH); \
    } \
    P* resizeBilinearAlloc(const P* src, int srcW, int srcH, int dstW, int dstH) { \
        return allocateAndFill<P, resizeBilinearT<P>>(src, srcW, srcH, dstW, dstH); \
    } \
    void resizeNearest(const P* src, P* dst, int srcW, int srcH, int dstW, int dstH) { \
        resizeNearestT(src, dst, srcW, srcH, dstW, dstH); \
    } \
    P* resizeNearestAlloc(const P* src, int srcW, int srcH, int dstW, int dstH) { \
        return allocateAndFill<P, resizeNearestT<P>>(src, srcW, srcH, dstW, dstH); \
    }

VUSK_RESIZE_FOR(float)
VUSK_RESIZE_FOR(PixelRGB<float>)
VUSK_RESIZE_FOR(PixelARGB<float>)
VUSK_RESIZE_FOR(PixelRGBA<float>)
#undef VUSK_RESIZE_FOR

}  // namespace vusk
