// Small image routines of the analysis unit under its own names: a three-box
// gaussian approximation of four-float images, the split of highlights above
// 1 from an RGB image and its merge, and a mean filter of strided bytes. Each
// runs the filter toolkit's code of the same rule.
#pragma once

#include <cstdint>

#include "core/Types.h"

namespace vusk::analysis {

// Three box passes of radius trunc(0.39 * radius) (0 below about 2.564, and
// for a radius of 0 or below). dst may be src.
void gaussianApproxBlur(PixelARGB<float>* dst, const PixelARGB<float>* src, int width, int height, float radius);

// Moves each channel's part above 1 into excess and leaves the image
// clamped to [0, 1] and scaled by factor (NaN and negatives become 0); the
// merge with the same factor gives every value >= 0 back.
void splitHighlightExcess(PixelRGB<float>* image, PixelRGB<float>* excess, int width, int height, float factor);
void mergeHighlightExcess(PixelRGB<float>* image, const PixelRGB<float>* excess, int width, int height, float factor);

// The mean of the (2 radiusY + 1) x (2 radiusX + 1) window, border samples
// repeated, truncated to a byte; sample (x, y) at y * rowStride + x * step.
// columnSums is scratch of width entries; src and dst must be distinct.
void boxFilter8u(const std::uint8_t* src, std::uint8_t* dst, int width, int height, int srcRowStride, int dstRowStride,
                 int srcStep, int dstStep, int radiusY, int radiusX, std::int32_t* columnSums);

}  // namespace vusk::analysis
