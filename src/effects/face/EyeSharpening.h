// Luminance sharpening of the eyes: each pixel's luma is compared with the
// luma of a gaussian-blurred copy, the difference passes a de-halo tone curve
// and scales the luma; chroma is kept. An edge map limits the sharpening to
// edges as far as the masking strength asks, and a soft eye mask to the eyes.
#pragma once

#include <memory>

#include "core/ImageData.h"
#include "effects/face/FeatureTone.h"

namespace vusk {

// The de-halo tone function of a luma difference x for dehalo d: identity
// at d = 0; large positive differences are cut.
float dehaloCurve(float x, float d);

// A new 0..1 edge map of the image's luma.
std::shared_ptr<_ImageData<float>> computeEdgeMap(std::shared_ptr<const _ImageData<PixelRGB<float>>> image);

// The weight w of the luma change for an edge strength: 1 at masking 0, the
// shaped edge strength itself at masking 0.35.
float sharpenEdgeWeight(float edge, float masking);

// The blur radius for an image width: R up to 1024 pixels, in proportion above.
float sharpenBlurRadius(int width, float radius);

// Writes every destination pixel: the sharpened source inside the mask, the
// source where the mask is 0. Source and destination may be one image.
void sharpenWithEdgeMap(FaceSource source, FaceImage destination, float amount, float radius, float masking,
                        float dehalo, MaskSource mask);

// sharpenWithEdgeMap through createEyesSharpenMask of the faces.
void sharpenEyes(FaceSource source, FaceImage destination, const FaceList& faces, float amount, float radius,
                 float masking, float dehalo);

}  // namespace vusk
