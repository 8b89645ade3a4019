// The automatic lateral chromatic-aberration estimate that the denoising
// demosaic paths start on their developed result.
#pragma once

#include <memory>

#include "core/ImageData.h"
#include "core/ImageProcessingStatus.h"
#include "profiles/LensCorrectionData.h"

namespace vusk {

// Starts the estimate of image in the background; the status can cancel it.
// The estimate itself is not part of this build: the returned future holds
// no task (valid() is false), so readers see that nothing was estimated.
std::shared_ptr<IFuture<LensCorrectionData::AutoDetected::ca_t>> detectRawAutoLensCA(
    std::shared_ptr<const _ImageData<PixelRGB<float>>> image, std::shared_ptr<ImageProcessingStatus> status);

}  // namespace vusk
