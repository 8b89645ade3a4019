// The face and sky detectors an ImageSource runs for its deferred detections.
// They live above the readers and register themselves when the library loads;
// without a registered detector no face and no sky is found.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "core/Detections.h"
#include "core/ImageData.h"

namespace vusk {

using DetectorImage = std::shared_ptr<const _ImageData<PixelRGB<float>>>;
// Turns a (reduced) picture into the developed one a detector looks at.
using DetectorDevelop = std::function<DetectorImage(DetectorImage)>;

struct ImageDetectors {
    // The faces of a developed image, in its own pixel grid.
    std::function<std::vector<FaceLandmarks>(DetectorImage)> faces;
    // The sky of an image, which the detector reduces and then develops.
    std::function<SkyDetectionResult(DetectorImage, const DetectorDevelop&)> sky;
};

// Replaces the registered detectors; returns true so it can initialise a
// namespace-scope constant.
bool registerImageDetectors(ImageDetectors detectors);

std::vector<FaceLandmarks> runFaceDetector(DetectorImage image);
SkyDetectionResult runSkyDetector(DetectorImage image, const DetectorDevelop& develop);

}  // namespace vusk
