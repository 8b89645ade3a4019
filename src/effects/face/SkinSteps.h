// The skin and eye colour steps of the face retouching: skin smoothing in
// luma and chroma, the pull of red skin hues toward a warmer one, and the
// red-eye removal.
#pragma once

#include "effects/face/FeatureTone.h"
#include "faces/FaceRecord.h"

namespace vusk {

// Smooths the luma and chroma planes twice with the fast guided filter (radii
// following the first face's width) and rebuilds each pixel from the smooth
// base and half the finest detail, blended by mask x s. Writes every
// destination pixel; source and destination may be one image.
void smoothSkin(FaceSource source, FaceImage destination, const FaceList& faces, float s, float radiusFactor,
                float epsilonFactor, const MaskImage& mask);

// Moves the hues of masked pixels above 0.92 or below 0.07 toward 0.07 (a
// distance d under 0.15 becomes d^2 / 0.15), blended by mask x f; pixels of
// mask 0 are never written.
void fixRedSkin(FaceSource source, FaceImage destination, const FaceList& faces, const MaskImage& mask, float f);

// Turns the red pupil of each eye (the crossing of the longest red row and
// column runs of a blurred copy of the eye's region) into contrast-stretched
// grey through a soft disc mask of strength a. An empty eye region logs
// "No eyes data." and ends the face; a region under 32 pixels ends it silently.
void removeRedEyes(FaceRecord face, FaceSource source, FaceImage destination, float a);

}  // namespace vusk
