#include "filters/ResizeBilinear.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include <tbb/parallel_for.h>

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
// row and so worked out once per call.
struct ColumnTaps {
    std::vector<std::int32_t> left, right;
    std::vector<float> leftWeight, rightWeight;

    ColumnTaps(int srcW, int dstW, int channels) : left(dstW), right(dstW), leftWeight(dstW), rightWeight(dstW) {
        const float scaleX = cornerAlignedScale(srcW, dstW);
        for (int x = 0; x < dstW; ++x) {
            const float sx = static_cast<float>(x) * scaleX;
            const int ix = static_cast<int>(sx);
            const float fx = sx - static_cast<float>(ix);
            left[x] = ix * channels;
            right[x] = (ix + 1 < srcW ? ix + 1 : ix) * channels;
            leftWeight[x] = 1.0f - fx;
            rightWeight[x] = fx;
        }
    }
};

// One destination row from source rows row0 (weight 1 - fy) and row1 (fy).
// The weights of the four source pixels are the products of a column and a
// row weight, and the four terms add left to right.
template <int N>
inline void bilinearRow(const float* row0, const float* row1, float fy, const ColumnTaps& taps, float* out,
                        int dstW) {
    const float gy = 1.0f - fy;
    const std::int32_t* left = taps.left.data();
    const std::int32_t* right = taps.right.data();
    const float* lw = taps.leftWeight.data();
    const float* rw = taps.rightWeight.data();
    for (int x = 0; x < dstW; ++x) {
        const float w00 = lw[x] * gy;
        const float w10 = rw[x] * gy;
        const float w01 = lw[x] * fy;
        const float w11 = rw[x] * fy;
        for (int k = 0; k < N; ++k)
            out[x * N + k] = w00 * row0[left[x] + k] + w10 * row0[right[x] + k] + w01 * row1[left[x] + k] +
                             w11 * row1[right[x] + k];
    }
}

template <int N>
using BilinearRowFn = void (*)(const float*, const float*, float, const ColumnTaps&, float*, int);

// The same rows compiled for AVX2 (gathers, eight columns a step). Without
// FMA, so that every product and sum rounds as in the plain build.
template <int N>
VUSK_TARGET_AVX2 void bilinearRowAvx2(const float* row0, const float* row1, float fy, const ColumnTaps& taps,
                                      float* out, int dstW) {
    bilinearRow<N>(row0, row1, fy, taps, out, dstW);
}

template <int N>
BilinearRowFn<N> bilinearRowFor(VectorPath path) {
    return path == VectorPath::Avx2 ? bilinearRowAvx2<N> : bilinearRow<N>;
}

template <typename P>
void resizeBilinearT(const P* srcPixels, P* dstPixels, int srcW, int srcH, int dstW, int dstH) {
    constexpr int N = FilterChannels<P>::count;
    if (copyIfSameSize(srcPixels, dstPixels, srcW, srcH, dstW, dstH)) return;
    if (dstW <= 0 || dstH <= 0 || srcW <= 0 || srcH <= 0) return;
    const float* src = channelsOf(srcPixels);
    float* dst = channelsOf(dstPixels);
    const float scaleY = cornerAlignedScale(srcH, dstH);
    const ColumnTaps taps(srcW, dstW, N);
    const BilinearRowFn<N> row = bilinearRowFor<N>(activeVectorPath());

    tbb::parallel_for(0, dstH, [&](int y) {
        const float sy = static_cast<float>(y) * scaleY;
        const int iy = static_cast<int>(sy);
        const float fy = sy - static_cast<float>(iy);
        const int lower = iy + 1 < srcH ? iy + 1 : iy;
        row(src + static_cast<std::int64_t>(iy) * srcW * N, src + static_cast<std::int64_t>(lower) * srcW * N, fy,
            taps, dst + static_cast<std::int64_t>(y) * dstW * N, dstW);
    });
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

#define VUSK_RESIZE_FOR(P)                                                                                       \
    void resizeBilinear(const P* src, P* dst, int srcW, int srcH, int dstW, int dstH) {                          \
        resizeBilinearT(src, dst, srcW, srcH, dstW, dstH);                                                       \
    }                                                                                                            \
    P* resizeBilinearAlloc(const P* src, int srcW, int srcH, int dstW, int dstH) {                               \
        return allocateAndFill<P, resizeBilinearT<P>>(src, srcW, srcH, dstW, dstH);                                 \
    }                                                                                                            \
    void resizeNearest(const P* src, P* dst, int srcW, int srcH, int dstW, int dstH) {                           \
        resizeNearestT(src, dst, srcW, srcH, dstW, dstH);                                                        \
    }                                                                                                            \
    P* resizeNearestAlloc(const P* src, int srcW, int srcH, int dstW, int dstH) {                                \
        return allocateAndFill<P, resizeNearestT<P>>(src, srcW, srcH, dstW, dstH);                                  \
    }

VUSK_RESIZE_FOR(float)
VUSK_RESIZE_FOR(PixelRGB<float>)
VUSK_RESIZE_FOR(PixelARGB<float>)
VUSK_RESIZE_FOR(PixelRGBA<float>)
#undef VUSK_RESIZE_FOR

}  // namespace vusk
