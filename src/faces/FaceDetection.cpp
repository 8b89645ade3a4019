#include "faces/FaceDetection.h"

#include <mutex>

namespace vusk {

namespace {
// The detector and the landmark predictor are used by one thread at a time.
std::mutex& faceDetectionLock() {
    static std::mutex lock;
    return lock;
}
}  // namespace

std::vector<FaceLandmarks> detectFaceLandmarks(std::shared_ptr<const _ImageData<PixelRGB<float>>> image) {
    std::lock_guard<std::mutex> guard(faceDetectionLock());
    std::vector<FaceLandmarks> faces;
    if (!image || image->width() == 0 || image->height() == 0) return faces;
    // No landmark model is loaded into this build yet, so nothing is found.
    return faces;
}

}  // namespace vusk
