#include "effects/face/TeethWhitening.h"

namespace vusk {

void whitenTeeth(FaceSource, FaceImage, const FaceList&, float) {}
FaceMask createTeethMask(const FaceList&, _Size<int> size) { return std::make_shared<MaskImage>(size, 0.0f); }

}  // namespace vusk
