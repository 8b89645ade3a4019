#include "faces/FaceRecord.h"

namespace vusk {

FaceRecord::FaceRecord(const FaceLandmarks& points) : landmarks(points) {}

std::vector<_Point<int>> halfEllipseArc(int n, _Point<int> a, _Point<int> b, float) {
    return std::vector<_Point<int>>(static_cast<size_t>(n + 1), a == b ? a : b);
}

_Rect<int> boundingRect(const _Point<int>*, int) { return {}; }

}  // namespace vusk
