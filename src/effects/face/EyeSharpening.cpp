#include "effects/face/EyeSharpening.h"

namespace vusk {

float dehaloCurve(float x, float) { return x; }
float sharpenEdgeWeight(float, float) { return 1.0f; }
std::shared_ptr<_ImageData<float>> computeEdgeMap(std::shared_ptr<const _ImageData<PixelRGB<float>>>) { return {}; }
float sharpenBlurRadius(int, float radius) { return radius; }
void sharpenWithEdgeMap(FaceSource, FaceImage, float, float, float, float, MaskSource) {}
void sharpenEyes(FaceSource, FaceImage, const FaceList&, float, float, float, float) {}

}  // namespace vusk
