// The clipped-site mask and the repair of clipped highlights. No mask is
// built yet: without one the extraction runs no repair and no binned cell
// counts as clipped.
#include "raw/RawImageData.h"

namespace vusk {

void RawImageDataCFA::buildClippedMask(float) {}

void RawImageDataRGB::buildClippedMask(float) {}

void RawImageData::extractFlaggedRegions(PixelRGB<float>*) {}

}  // namespace vusk
