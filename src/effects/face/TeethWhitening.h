// Whitening of the teeth: the mouth opening of every face is brightened by an
// S-curve gain, weighted by its soft mask.
#pragma once

#include "effects/face/FeatureTone.h"

namespace vusk {

// Writes every destination pixel; outside the mouths it keeps the source value.
void whitenTeeth(FaceSource source, FaceImage destination, const FaceList& faces, float gain);

// The mouth openings of the faces, softened by trunc(0.01 x face width) (1 below 2).
FaceMask createTeethMask(const FaceList& faces, _Size<int> size);

}  // namespace vusk
