// Area-average resampling: each destination pixel is the mean of the source
// pixels its footprint covers, every source pixel weighted by the part of it
// inside the footprint, so a reduction by any factor neither drops nor
// doubles source pixels.
//
// Images are packed rows (pixel (x, y) at y * width + x). Buffers returned by
// the *Alloc forms belong to the caller and go back with freeFilterBuffer.
#pragma once

#include "core/Types.h"

namespace vusk {

// Whole source into dst (dstW x dstH).
void resizeArea(const float* src, float* dst, int srcW, int srcH, int dstW, int dstH);
void resizeArea(const PixelRGB<float>* src, PixelRGB<float>* dst, int srcW, int srcH, int dstW, int dstH);
void resizeArea(const PixelARGB<float>* src, PixelARGB<float>* dst, int srcW, int srcH, int dstW, int dstH);
void resizeArea(const PixelRGBA<float>* src, PixelRGBA<float>* dst, int srcW, int srcH, int dstW, int dstH);

// The rectangle (rectX, rectY, rectW, rectH) of the source, in source pixels
// where pixel (i, j) covers [i, i+1) x [j, j+1); srcW and srcH stay the row
// stride and the bounds. Parts of the rectangle outside the source count for
// nothing; a footprint that covers no source pixel yields 0.
void resizeArea(const float* src, float* dst, int srcW, int srcH, int dstW, int dstH, float rectX, float rectY,
                float rectW, float rectH);
void resizeArea(const PixelRGB<float>* src, PixelRGB<float>* dst, int srcW, int srcH, int dstW, int dstH, float rectX,
                float rectY, float rectW, float rectH);
void resizeArea(const PixelARGB<float>* src, PixelARGB<float>* dst, int srcW, int srcH, int dstW, int dstH, float rectX,
                float rectY, float rectW, float rectH);
void resizeArea(const PixelRGBA<float>* src, PixelRGBA<float>* dst, int srcW, int srcH, int dstW, int dstH, float rectX,
                float rectY, float rectW, float rectH);

float* resizeAreaAlloc(const float* src, int srcW, int srcH, int dstW, int dstH);
PixelRGB<float>* resizeAreaAlloc(const PixelRGB<float>* src, int srcW, int srcH, int dstW, int dstH);
PixelARGB<float>* resizeAreaAlloc(const PixelARGB<float>* src, int srcW, int srcH, int dstW, int dstH);
PixelRGBA<float>* resizeAreaAlloc(const PixelRGBA<float>* src, int srcW, int srcH, int dstW, int dstH);

// The source-driven entry points: the same coverage average as resizeArea
// (equal sizes are copied as they are).
void resizeAreaScatter(const float* src, float* dst, int srcW, int srcH, int dstW, int dstH);
void resizeAreaScatter(const PixelARGB<float>* src, PixelARGB<float>* dst, int srcW, int srcH, int dstW, int dstH);
void resizeAreaScatter(const PixelRGBA<float>* src, PixelRGBA<float>* dst, int srcW, int srcH, int dstW, int dstH);

float* resizeAreaScatterAlloc(const float* src, int srcW, int srcH, int dstW, int dstH);
PixelARGB<float>* resizeAreaScatterAlloc(const PixelARGB<float>* src, int srcW, int srcH, int dstW, int dstH);
PixelRGBA<float>* resizeAreaScatterAlloc(const PixelRGBA<float>* src, int srcW, int srcH, int dstW, int dstH);

}  // namespace vusk
