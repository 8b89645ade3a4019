#include "faces/FaceMasks.h"

namespace vusk {

_Rect<int> polygonsBounds(const std::vector<Polygon>&, int) { return {}; }

void drawSoftPolygons(MaskImage&, const std::vector<Polygon>&, int) {}

std::shared_ptr<MaskImage> createFacesMask(const std::vector<FaceLandmarks>&, _Size<int> size) {
    return std::make_shared<MaskImage>(size, 0.0f);
}

}  // namespace vusk
