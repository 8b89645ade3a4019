#include "effects/face/DarkCircles.h"

namespace vusk {

void reduceDarkCircles(FaceSource, FaceImage, const FaceList&, float) {}
float meanBrightnessInMask(std::shared_ptr<const _ImageData<PixelRGB<float>>>, std::shared_ptr<const MaskImage>) {
    return 0.0f;
}
FaceMask createEyesSharpenMask(const FaceList&, _Size<int> size) { return std::make_shared<MaskImage>(size, 0.0f); }
void scaleSelectedPoints(Polygon&, const std::vector<int>&, float, float) {}

}  // namespace vusk
