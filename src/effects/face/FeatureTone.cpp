#include "effects/face/FeatureTone.h"

namespace vusk {

void applyMaskedContrast(FaceSource, FaceImage, MaskSource, float) {}
void applyMaskedDarkening(FaceSource, FaceImage, MaskSource, float) {}
void applyMaskedExposure(FaceSource, FaceImage, MaskSource, float) {}
void applyMaskedSaturationDarkening(FaceSource, FaceImage, MaskSource, float) {}
void retouchEyebrows(FaceSource, FaceImage, const FaceList&, float) {}
void retouchEyeTone(FaceSource, FaceImage, const FaceList&, float, float) {}
void retouchLips(FaceSource, FaceImage, const FaceList&, float, float) {}
FaceMask createEyesMask(const FaceList&, _Size<int> size) { return std::make_shared<MaskImage>(size, 0.0f); }

}  // namespace vusk
