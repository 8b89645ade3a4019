// Local detail in the middle tones of an RGB image. The detail layer (the
// image minus an edge-preserving base, centred on 0.5) is kept where it is of
// middle brightness, that choice is smoothed into a soft mask, and a slightly
// desaturated detail layer is overlaid on the image, weighted by the mask and
// amount. Radii follow the width (scale 1 at the merge's working size), so the
// look does not depend on the resolution. The result is limited to [0, 2].
//
// dst and src are different packed buffers of width x height pixels.
#pragma once

#include "core/Types.h"

namespace vusk {

void guidedMidtoneDetailFilter(PixelRGB<float>* dst, const PixelRGB<float>* src, int width, int height, float amount,
                               float smoothing, float scale);

}  // namespace vusk
