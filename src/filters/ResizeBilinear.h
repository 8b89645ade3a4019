// Corner-aligned bilinear resampling and nearest-neighbour picking.
//
// resizeBilinear puts the first and last destination pixels of a row and a
// column exactly on the first and last source pixels; a destination side of
// 1 takes the first source row or column. resizeNearest copies source pixel
// ((srcW * x) / dstW, (srcH * y) / dstH). Equal sizes copy bit for bit.
// Buffers returned by the *Alloc forms go back with freeFilterBuffer.
#pragma once

#include <memory>

#include "core/Types.h"

namespace vusk {

// Source steps per destination step with the corners aligned. A destination
// side of 1 has no second corner to align: it stays on the first source pixel
// instead of dividing by zero.
inline float cornerAlignedScale(int srcSide, int dstSide) {
    if (dstSide <= 1) return 0.0f;
    return static_cast<float>(static_cast<double>(srcSide - 1) / static_cast<double>(dstSide - 1));
}

void resizeBilinear(const float* src, float* dst, int srcW, int srcH, int dstW, int dstH);
void resizeBilinear(const PixelRGB<float>* src, PixelRGB<float>* dst, int srcW, int srcH, int dstW, int dstH);
void resizeBilinear(const PixelARGB<float>* src, PixelARGB<float>* dst, int srcW, int srcH, int dstW, int dstH);
void resizeBilinear(const PixelRGBA<float>* src, PixelRGBA<float>* dst, int srcW, int srcH, int dstW, int dstH);

// The rows of resizeBilinear's dstW x dstH result one at a time, each the
// same to the bit as that row of the whole result: for a pass that uses each
// resampled row at once and so needs no full-size buffer of it. Every side
// positive; src must outlive the object. row may be called from any thread.
template <typename P>
class BilinearRows {
public:
    BilinearRows(const P* src, int srcW, int srcH, int dstW, int dstH);
    ~BilinearRows();
    BilinearRows(const BilinearRows&) = delete;
    BilinearRows& operator=(const BilinearRows&) = delete;

    // Destination row y (0 <= y < dstH) into out (dstW pixels).
    void row(int y, P* out) const;

private:
    struct Taps;
    const float* src_;
    int srcW_, srcH_, dstW_, dstH_;
    float scaleY_;
    std::unique_ptr<const Taps> taps_;
};

float* resizeBilinearAlloc(const float* src, int srcW, int srcH, int dstW, int dstH);
PixelRGB<float>* resizeBilinearAlloc(const PixelRGB<float>* src, int srcW, int srcH, int dstW, int dstH);
PixelARGB<float>* resizeBilinearAlloc(const PixelARGB<float>* src, int srcW, int srcH, int dstW, int dstH);
PixelRGBA<float>* resizeBilinearAlloc(const PixelRGBA<float>* src, int srcW, int srcH, int dstW, int dstH);

void resizeNearest(const float* src, float* dst, int srcW, int srcH, int dstW, int dstH);
void resizeNearest(const PixelRGB<float>* src, PixelRGB<float>* dst, int srcW, int srcH, int dstW, int dstH);
void resizeNearest(const PixelARGB<float>* src, PixelARGB<float>* dst, int srcW, int srcH, int dstW, int dstH);
void resizeNearest(const PixelRGBA<float>* src, PixelRGBA<float>* dst, int srcW, int srcH, int dstW, int dstH);

float* resizeNearestAlloc(const float* src, int srcW, int srcH, int dstW, int dstH);
PixelRGB<float>* resizeNearestAlloc(const PixelRGB<float>* src, int srcW, int srcH, int dstW, int dstH);
PixelARGB<float>* resizeNearestAlloc(const PixelARGB<float>* src, int srcW, int srcH, int dstW, int dstH);
PixelRGBA<float>* resizeNearestAlloc(const PixelRGBA<float>* src, int srcW, int srcH, int dstW, int dstH);

}  // namespace vusk
