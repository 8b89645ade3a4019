// Face detection with 68 landmarks per face.
#pragma once

#include <memory>
#include <vector>

#include "core/Detections.h"
#include "core/ImageData.h"

namespace vusk {

// The faces of the image, in its own pixel grid. Detections are serialised
// process-wide. Without a loaded landmark model no face is found.
std::vector<FaceLandmarks> detectFaceLandmarks(std::shared_ptr<const _ImageData<PixelRGB<float>>> image);

}  // namespace vusk
