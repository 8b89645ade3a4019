/*
 * Holds one process-wide set of detector callbacks and forwards each detection to it, answering
 * with an empty result when the callback it needs is not set.
 */
#include "io/ImageDetectors.h"

#include <utility>

#include "core/RegisteredValue.h"

namespace vusk {

namespace {

RegisteredValue<ImageDetectors>& registered() {
    // Built on first use, so registration during static initialisation works in any order.
    static RegisteredValue<ImageDetectors> detectors;
    return detectors;
}

}  // namespace

bool registerImageDetectors(ImageDetectors detectors) {
    registered().set(std::move(detectors));
    return true;
}

std::vector<FaceLandmarks> runFaceDetector(DetectorImage image) {
    const ImageDetectors detectors = registered().get();
    if (!detectors.faces) return {};
    return detectors.faces(std::move(image));
}

SkyDetectionResult runSkyDetector(DetectorImage image, const DetectorDevelop& develop) {
    const ImageDetectors detectors = registered().get();
    if (!detectors.sky) return {};
    return detectors.sky(std::move(image), develop);
}

}  // namespace vusk
