#include "filters/ResizeBilinear.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <tbb/parallel_for.h>

#include "filters/FilterBuffers.h"

namespace vusk {

namespace {

template <typename P>
bool copyIfSameSize(const P* src, P* dst, int srcW, int srcH, int dstW, int dstH) {
    if (srcW != dstW || srcH != dstH) return false;
    if (srcW > 0 && srcH > 0) std::memcpy(dst, src, static_cast<std::size_t>(srcW) * srcH * sizeof(P));
    return true;
}

template <typename P>
void resizeBilinearT(const P* srcPixels, P* dstPixels, int srcW, int srcH, int dstW, int dstH) {
    constexpr int N = FilterChannels<P>::count;
    if (copyIfSameSize(srcPixels, dstPixels, srcW, srcH, dstW, dstH)) return;
    if (dstW <= 0 || dstH <= 0 || srcW <= 0 || srcH <= 0) return;
    const float* src = channelsOf(srcPixels);
    float* dst = channelsOf(dstPixels);
    const float scaleX = cornerAlignedScale(srcW, dstW);
    const float scaleY = cornerAlignedScale(srcH, dstH);

    tbb::parallel_for(0, dstH, [&](int y) {
        const float sy = static_cast<float>(y) * scaleY;
        const int iy = static_cast<int>(sy);
        const float fy = sy - static_cast<float>(iy);
        const int lower = iy + 1 < srcH ? iy + 1 : iy;
        const float* row0 = src + static_cast<std::int64_t>(iy) * srcW * N;
        const float* row1 = src + static_cast<std::int64_t>(lower) * srcW * N;
        float* out = dst + static_cast<std::int64_t>(y) * dstW * N;
        for (int x = 0; x < dstW; ++x) {
            const float sx = static_cast<float>(x) * scaleX;
            const int ix = static_cast<int>(sx);
            const float fx = sx - static_cast<float>(ix);
            const int right = ix + 1 < srcW ? ix + 1 : ix;
            const float w00 = (1.0f - fx) * (1.0f - fy);
            const float w10 = fx * (1.0f - fy);
            const float w01 = (1.0f - fx) * fy;
            const float w11 = fx * fy;
            for (int k = 0; k < N; ++k)
                out[x * N + k] = w00 * row0[ix * N + k] + w10 * row0[right * N + k] + w01 * row1[ix * N + k] +
                                 w11 * row1[right * N + k];
        }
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
