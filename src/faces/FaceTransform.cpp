#include "faces/FaceTransform.h"

#include <algorithm>

#include "faces/FaceDetection.h"

namespace vusk {

namespace {

// Truncation toward zero, saturated for points far outside any image.
int saturated(double v) { return static_cast<int>(std::clamp(v, -2147483648.0, 2147483647.0)); }

}  // namespace

std::vector<FaceLandmarks> transformFacesToRoi(const std::vector<FaceLandmarks>& faces, _Size<int> facesSize,
                                               _Size<int> targetSize, const _Rect<int>& imageRect,
                                               const _Rect<int>& roi) {
    std::vector<FaceLandmarks> mapped = faces;
    if (roi.isEmptyRect() || roi == imageRect) {
        if (facesSize == targetSize || targetSize.width == 0) return mapped;
        scaleFaceLandmarks(mapped, static_cast<float>(facesSize.width) / static_cast<float>(targetSize.width));
        return mapped;
    }
    // A degenerate rectangle places nothing: the sets stay where they were found.
    if (roi.width <= 0 || imageRect.width <= 0) return mapped;
    // The width of the whole image at the target's scale.
    const float q = static_cast<float>(imageRect.width) / static_cast<float>(roi.width);
    const float whole = static_cast<float>(saturated(static_cast<float>(targetSize.width) * q));
    if (whole > 0.0f) scaleFaceLandmarks(mapped, static_cast<float>(facesSize.width) / whole);
    const float s = whole / static_cast<float>(imageRect.width);
    const int offX = saturated(static_cast<float>(roi.x) * s);
    const int offY = saturated(static_cast<float>(roi.y) * s);
    for (FaceLandmarks& face : mapped)
        for (_Point<int>& p : face)
            p = {saturated(static_cast<double>(p.x) - offX), saturated(static_cast<double>(p.y) - offY)};
    return mapped;
}

}  // namespace vusk
