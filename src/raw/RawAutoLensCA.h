// The automatic lateral chromatic-aberration estimate that the denoising
// demosaic paths start on their developed result.
#pragma once

#include <memory>

#include "core/ImageData.h"
#include "core/ImageProcessingStatus.h"
#include "profiles/LensCorrectionData.h"

namespace vusk {

// Starts the estimate of image (red and blue scales against green, over the
// whole image) in the background; the status, which may be empty, can cancel
// it, and get() then throws ImageProcessingStatus::cancelException.
std::shared_ptr<IFuture<LensCorrectionData::AutoDetected::ca_t>> detectRawAutoLensCA(
    std::shared_ptr<const _ImageData<PixelRGB<float>>> image, std::shared_ptr<ImageProcessingStatus> status);

}  // namespace vusk
