// The per-face geometry derived from one set of 68 landmarks: the jaw line,
// the closed outline of the whole face with an arc over the forehead, and the
// bounding rectangle whose width scales every face mask. Integer pixel
// coordinates of the image the landmarks refer to; intermediate values are
// single-precision floats and every conversion back to int truncates.
#pragma once

#include <vector>

#include "core/Detections.h"
#include "core/Types.h"

namespace vusk {

struct FaceRecord {
    explicit FaceRecord(const FaceLandmarks& points);

    FaceLandmarks landmarks;
    // Landmarks 0 to 16.
    std::vector<_Point<int>> jaw;
    // 28 points: the 11 points of the forehead arc from landmark 16 over the
    // forehead to landmark 0, then landmarks 0 to 16.
    std::vector<_Point<int>> faceContour;
    // Bounding rectangle of the 68 landmarks, without +1 on width and height.
    _Rect<int> faceRect;
};

// n + 1 points of half an ellipse from b round to a, whose half-axis across
// the line a-b is ratio times half its length; a positive ratio bulges to the
// left of the direction a -> b in image coordinates (upwards when a lies left
// of b). Coinciding ends give n + 1 copies of that point.
std::vector<_Point<int>> halfEllipseArc(int n, _Point<int> a, _Point<int> b, float ratio);

// {min x, min y, max x - min x, max y - min y}; the empty rectangle for no points.
_Rect<int> boundingRect(const _Point<int>* points, int count);

}  // namespace vusk
