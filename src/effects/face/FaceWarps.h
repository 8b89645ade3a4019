// The two geometric steps of the face retouching: a magnifier on each eye and
// a slimming pull of the face's sides toward its centre line. Both read a
// copy of the region they warp, so source and destination may be one image.
#pragma once

#include "effects/face/FeatureTone.h"
#include "faces/FaceRecord.h"

namespace vusk {

// Magnifies both eye squares of the face by up to 1 / (1 - a) at their
// centres, fading out within a region grown round each square; an eye whose
// clipped region is smaller than 2 x 2 is left as it is.
void enlargeEyes(const FaceRecord& face, FaceSource source, FaceImage destination, float a);

// Pulls the sides of every face toward its centre line by a (0 to 0.5), over
// its rectangle grown by the area k (0 to 0.4) and turned to its roll; a
// region narrower than 4 or lower than 2 pixels skips its face.
void slimFaces(FaceSource source, FaceImage destination, const FaceList& faces, float a, float k);

}  // namespace vusk
