#include "raw/RawAutoLensCA.h"

namespace vusk {

std::shared_ptr<IFuture<LensCorrectionData::AutoDetected::ca_t>> detectRawAutoLensCA(
    std::shared_ptr<const _ImageData<PixelRGB<float>>>, std::shared_ptr<ImageProcessingStatus>) {
    return std::make_shared<Future<LensCorrectionData::AutoDetected::ca_t>>();
}

}  // namespace vusk
