// A gaussian blur approximated by three passes of the box filter, at a cost
// that does not depend on the radius, and the box filter for strided 8-bit
// planes.
#pragma once

#include <cstdint>

#include "core/Types.h"

namespace vusk {

// Box radius trunc(0.39 * radius): radii up to 2 copy the source exactly.
// dst may be src.
void gaussianApproxBlur(PixelRGB<float>* dst, const PixelRGB<float>* src, int width, int height, int radius);
void gaussianApproxBlur(float* dst, const float* src, int width, int height, int radius);
// The same on four-float pixels for a float radius: box radius
// trunc(0.39 * radius), held at 0 or more.
void gaussianApproxBlur(PixelARGB<float>* dst, const PixelARGB<float>* src, int width, int height, float radius);
// Three passes of the box filter of radius r, the same to the bit as three
// boxFilter calls, through two rings of rows instead of a full-size buffer;
// dst may be src. A radius the box filter refuses leaves dst as it was.
void boxFilterThrice(PixelRGB<float>* dst, const PixelRGB<float>* src, int width, int height, int radius);

// Mean of the (2 * radiusY + 1) x (2 * radiusX + 1) window of byte samples,
// border samples repeated, truncated to a whole byte. Sample (x, y) lives at
// base + y * rowStride + x * pixelStride (strides in bytes, separately for
// source and destination), so one channel of an interleaved image can be
// filtered in place of a plane. columnSums is caller scratch of at least width
// entries. Runs on the calling thread; source and destination must not overlap.
void boxFilterBytes(const std::uint8_t* src, std::uint8_t* dst, int width, int height, int srcRowStride,
                    int dstRowStride, int srcPixelStride, int dstPixelStride, int radiusY, int radiusX,
                    std::int32_t* columnSums);

}  // namespace vusk
