// Shadows and highlights of the faces only: the guided shadows-and-highlights
// adjustment of the whole image, blended back inside the faces' mask.
#pragma once

#include "effects/face/FeatureTone.h"

namespace vusk {

// Writes every destination pixel: source + (adjusted - source) x mask x weight.
void applyFaceShadowsHighlights(FaceSource source, FaceImage destination, MaskSource mask, float highlights,
                                float shadows, float contrast, float weight);

}  // namespace vusk
