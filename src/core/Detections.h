// What the detectors give for a picture: the landmarks of its faces and its
// sky mask. The detectors themselves sit far above; images and readers only
// carry their results.
#pragma once

#include <array>
#include <memory>
#include <utility>
#include <vector>

#include "core/Export.h"
#include "core/ImageData.h"

namespace vusk {

using FaceLandmarks = std::array<_Point<int>, 68>;

// One landmark set per face found, and the size of the pixel grid the points
// refer to.
using DetectedFaces = std::pair<std::vector<FaceLandmarks>, _Size<int>>;

struct VUSK_API SkyDetectionResult {
    // The dilated sky mask box-blurred with radius 80; null when nothing was found.
    std::shared_ptr<_ImageData<float>> mask;
    // Mean of the undilated sky mask: the fraction of the picture that is sky.
    float coverage = 0.0f;
    // First and last row of the dilated mask that hold sky; 0 and 0 when none does.
    int firstRow = 0;
    int lastRow = 0;
};

}  // namespace vusk
