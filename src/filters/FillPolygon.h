// Scanline fill of a closed polygon with integer vertices (the closing edge
// runs from the last vertex back to the first). Crossings of each row are
// paired in ascending order, so self-intersecting outlines fill by the
// even-odd rule. Pixel row y is painted from the left crossing up to, but not
// including, the right one; vertices may lie outside the image.
#pragma once

#include "core/Types.h"

namespace vusk {

void fillPolygon(float* image, int width, int height, const _Point<int>* vertices, int count, float value);
void fillPolygon(PixelARGB<float>* image, int width, int height, const _Point<int>* vertices, int count,
                 const PixelARGB<float>& value);
// The value as four floats in the pixel's memory order.
void fillPolygon(PixelARGB<float>* image, int width, int height, const _Point<int>* vertices, int count,
                 const float* value);

}  // namespace vusk
