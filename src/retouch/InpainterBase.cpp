/*
 * Keeps the working image, made on first request, and the progress record through which a run both
 * reports and stops. Cancellation leaves as an exception from any progress step, so the code in
 * between must release what it holds through destructors.
 */
#include "retouch/InpainterBase.h"

#include <algorithm>
#include <cmath>

#include "retouch/MaskedImage.h"

namespace vusk {

CImageInpainterBase::CImageInpainterBase(int imageWidth_, int imageHeight_, int width_, int height_,
                                         int heightMultiplier_, std::uint8_t* cancelFlag,
                                         InpaintProgressCallback callback, void* userData)
    : imageWidth(imageWidth_),
      imageHeight(imageHeight_),
      width(width_),
      height(height_),
      heightMultiplier(heightMultiplier_) {
    progress.cancelFlag = cancelFlag;
    progress.callback = callback;
    progress.userData = userData;
}

CImageInpainterBase::~CImageInpainterBase() = default;

void CImageInpainterBase::setQuality(float q) { quality = q; }

// Not done in the constructor, where the derived class that implements createMaskedImage does not
// exist yet.
std::shared_ptr<MaskedImage> CImageInpainterBase::getMaskedImage() {
    if (!maskedImage) maskedImage = createMaskedImage(width, height);
    return maskedImage;
}

void CImageInpainterBase::reportProgress(std::uint64_t step) {
    progress.done += step;
    // With an interval of 0 each call reports. The percentage is rounded up: 100 of 300 gives 34.
    if (progress.lastReported + progress.interval <= progress.done) {
        progress.lastReported = progress.done;
        double percent = 100.0;
        if (progress.total != 0)
            percent = std::min(
                100.0, std::ceil(static_cast<double>(progress.done) * 100.0 / static_cast<double>(progress.total)));
        if (progress.callback) progress.callback(percent, progress.userData);
    }
    // Checked after the callback, so a byte set inside it stops the run in the same call.
    checkCancel();
}

void CImageInpainterBase::checkCancel() const {
    // The host sets the byte from another thread at any time.
    if (progress.cancelFlag && __atomic_load_n(progress.cancelFlag, __ATOMIC_RELAXED) != 0) throw ExceptionCancel{};
}

void CImageInpainterBase::resetProgress() {
    progress.total = progress.done = progress.lastReported = progress.interval = 0;
}

}  // namespace vusk
