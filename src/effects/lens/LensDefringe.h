// Reduction of coloured fringes along strong brightness edges: near an edge
// a pixel keeps its brightness but takes the hue of the calmest pixel nearby,
// with the smaller of the two saturations, the more the steeper the edge.
#pragma once

#include <memory>

#include "core/ImageData.h"
#include "io/ImageMetadata.h"

namespace vusk {

// Works in place. With a camera colour profile in the metadata the work is
// done on white-balanced sRGB-encoded values and converted back.
void defringeImage(std::shared_ptr<_ImageData<PixelRGB<float>>> image, const ImageMetadata* metadata);

// dst = the gradient magnitude (Scharr) of src blurred with radius 5, scaled
// by strength * 0.5 + 0.25 per tap and by gain.
void fringeGradientMap(const float* src, float* dst, int width, int height, float strength, float gain);

}  // namespace vusk
