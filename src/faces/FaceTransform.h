// Landmark sets found on one pixel grid, mapped into the image an effect
// computes: the whole picture at another size, or a region of it.
#pragma once

#include <vector>

#include "core/Detections.h"
#include "core/Types.h"

namespace vusk {

// Maps sets found on an image of facesSize into an image of targetSize that
// shows either the whole image (roi all zero or equal to imageRect) or the
// region roi of it; roi and imageRect are in the same coordinates. Only the
// widths enter the scale, so the target is taken to have the source's aspect.
// The sets come back unchanged when the sizes agree and the region is whole.
std::vector<FaceLandmarks> transformFacesToRoi(const std::vector<FaceLandmarks>& faces, _Size<int> facesSize,
                                               _Size<int> targetSize, const _Rect<int>& imageRect,
                                               const _Rect<int>& roi);

}  // namespace vusk
