// Face detection with 68 landmarks per face.
#pragma once

#include <array>
#include <memory>
#include <utility>
#include <vector>

#include "core/ImageData.h"

namespace vusk {

using FaceLandmarks = std::array<_Point<int>, 68>;

// One landmark set per face found, and the size of the pixel grid the points
// refer to.
using DetectedFaces = std::pair<std::vector<FaceLandmarks>, _Size<int>>;

// The faces of the image, in its own pixel grid. Detections are serialised
// process-wide. Without a loaded landmark model no face is found.
std::vector<FaceLandmarks> detectFaceLandmarks(std::shared_ptr<const _ImageData<PixelRGB<float>>> image);

}  // namespace vusk
