#include "raw/RawAutoLensCA.h"

#include <future>

#include "core/Future.h"
#include "profiles/ChromaticAberration.h"

namespace vusk {

std::shared_ptr<IFuture<LensCorrectionData::AutoDetected::ca_t>> detectRawAutoLensCA(
    std::shared_ptr<const _ImageData<PixelRGB<float>>> image, std::shared_ptr<ImageProcessingStatus> status) {
    using ca_t = LensCorrectionData::AutoDetected::ca_t;
    // The task holds the image, so the developing path may let go of it at
    // once; the last holder of the future waits for the task.
    std::future<ca_t> task = std::async(std::launch::async, [image, status]() {
        const auto pairs = chromaticAberrationsEstimate(image->data(), image->width(), image->height(), 1, status);
        return ca_t{pairs.front().first, pairs.front().second};
    });
    return std::make_shared<Future<ca_t>>(std::move(task));
}

}  // namespace vusk
