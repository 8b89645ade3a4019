#include "faces/FaceTransform.h"

namespace vusk {

std::vector<FaceLandmarks> transformFacesToRoi(const std::vector<FaceLandmarks>& faces, _Size<int>, _Size<int>,
                                               const _Rect<int>&, const _Rect<int>&) {
    return faces;
}

}  // namespace vusk
