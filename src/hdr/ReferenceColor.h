// Pulls a single-image HDR merge back toward the photograph it was made
// from: its colour where either is saturated, and its shadows where the
// photograph is dark and the merge bright.
#pragma once

#include <memory>

#include "core/ImageData.h"

namespace vusk {

// The shadow pass's share: 1 for 8-bit sources, else growing with the ISO
// speed above 100 (0.75 at ISO 25700), at most 1.
float referenceColorAmount(int colorDepth, float iso);

// Colour pass, then shadow pass of merged toward reference (same size; other
// sizes change nothing and log an error).
void transferReferenceColor(std::shared_ptr<_ImageData<PixelRGB<float>>> reference,
                            std::shared_ptr<_ImageData<PixelRGB<float>>> merged, float amount);

}  // namespace vusk
