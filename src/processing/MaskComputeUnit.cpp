#include "processing/MaskComputeUnit.h"

namespace vusk {

MaskComputeUnit::MaskComputeUnit(_Size<int> size) : ImageDataComputeUnit(std::make_shared<MaskImage>(size, 1.0f)) {}

MaskComputeUnit::MaskComputeUnit(std::shared_ptr<MaskImage> mask) : ImageDataComputeUnit(std::move(mask)) {}

}  // namespace vusk
