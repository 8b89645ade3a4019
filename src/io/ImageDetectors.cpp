#include "io/ImageDetectors.h"

#include <mutex>
#include <utility>

namespace vusk {

namespace {

struct Registry {
    std::mutex mutex;
    ImageDetectors detectors;
};

Registry& registry() {
    static Registry instance;
    return instance;
}

ImageDetectors registered() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return r.detectors;
}

}  // namespace

bool registerImageDetectors(ImageDetectors detectors) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.detectors = std::move(detectors);
    return true;
}

std::vector<FaceLandmarks> runFaceDetector(DetectorImage image) {
    const ImageDetectors detectors = registered();
    if (!detectors.faces) return {};
    return detectors.faces(std::move(image));
}

SkyDetectionResult runSkyDetector(DetectorImage image, const DetectorDevelop& develop) {
    const ImageDetectors detectors = registered();
    if (!detectors.sky) return {};
    return detectors.sky(std::move(image), develop);
}

}  // namespace vusk
