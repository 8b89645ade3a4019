// The radiance merge: the frames of a sorted bracket linearised, brought to
// the exposure of the first frame and averaged with weights that favour the
// brighter readings, then normalised so that all but the brightest 0.01 % of
// the largest channels lie below 1 (values above stay, up to 2).
#pragma once

#include <vector>

#include "hdr/HDRFrame.h"

namespace vusk {

// lin(x): the merge's linearising curve, max(x, 0)^1.7 tabulated, a straight
// line above 0.85.
float mergeLinearize(float x);

// Writes frames[0]'s width x height pixels of radiance and, when
// referenceLuma is not null, the luma of the last frame normalised to [0, 1].
// An empty list, a frame without pixels or frames of differing sizes write
// nothing and log an error. A flat merge (clip range below 1e-6) is only
// shifted by its low end.
void mergeExposures(const std::vector<HDRFrame>& frames, PixelRGB<float>* radiance, float* referenceLuma);

}  // namespace vusk
