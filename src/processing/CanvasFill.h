// The grey that canvas pixels without a source take: the working image
// before the layers and what a lens correction leaves uncovered.
#pragma once

#include "core/ImageData.h"
#include "io/ImageMetadata.h"

namespace vusk {

// The plain grey (0.2, 0.2, 0.2), except for camera raw data that are still
// to be developed: those are balanced at the as-shot white by their
// development, so their grey is the camera's neutral at that white (green
// 0.2), which develops neutral. metadata may be null.
PixelRGB<float> canvasFillColor(const ImageMetadata* metadata);

}  // namespace vusk
