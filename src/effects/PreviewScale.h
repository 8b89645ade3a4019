// The scale of a region run: the source image's width over the region's, so
// that radii measured on the whole image follow the region's share of it.
#pragma once

#include "processing/Effect.h"

namespace vusk {

// 1 without a source image or with an empty region (never an infinite or
// undefined radius).
float regionPreviewScale(const EffectCallContext& ctx);

}  // namespace vusk
