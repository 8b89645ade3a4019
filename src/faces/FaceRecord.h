// The per-face geometry derived from one set of 68 landmarks: the jaw line,
// the closed outline of the whole face with an arc over the forehead, the
// bounding rectangle whose width scales every face mask, squares round the
// eyes and the mouth, and the roll angle. Integer pixel coordinates of the
// image the landmarks refer to; intermediate values are single-precision
// floats and every conversion back to int truncates toward zero.
//
// Landmark groups: jaw 0-16 (0 on the image-left side of an upright face),
// eyebrows 17-21 and 22-26, nose 27-35, eyes 36-41 and 42-47 (points 0 and 3
// of an eye are its corners, 1 and 2 the upper lid, 4 and 5 the lower lid),
// outer lips 48-59, inner lips 60-67.
#pragma once

#include <array>
#include <list>
#include <vector>

#include "core/Detections.h"
#include "core/Types.h"

namespace vusk {

// A closed polygon: the last point joins the first. Points may lie outside
// the image.
using Polygon = std::vector<_Point<int>>;

struct FaceRecord {
    explicit FaceRecord(const FaceLandmarks& points);

    // Landmarks 48 to 59.
    Polygon outerLips() const;
    // Landmarks 60 to 67: the mouth opening.
    Polygon innerLips() const;
    // Landmarks 36 to 41 and 42 to 47.
    std::array<Polygon, 2> eyes() const;
    // Landmarks 17 to 21 and 22 to 26, as open polylines.
    std::array<Polygon, 2> eyebrows() const;
    // Distance between landmarks 0 and 16.
    float jawWidth() const;
    float getAngle() const { return angle; }
    // Each eye with its eyebrow lifted by a tenth of the brow's extent
    // perpendicular to the roll: 9 points, first eye then second.
    std::array<Polygon, 2> eyeAreas() const;
    // 14 points of the outline: landmarks 13 to 16, the forehead arc's first
    // three and last three points, landmarks 0 to 3.
    Polygon sidesPolygon() const;

    FaceLandmarks landmarks;
    // Landmarks 0 to 16.
    std::vector<_Point<int>> jaw;
    // 28 points: the 11 points of the forehead arc from landmark 16 over the
    // forehead to landmark 0, then landmarks 0 to 16.
    std::vector<_Point<int>> faceContour;
    // Bounding rectangle of the 68 landmarks, without +1 on width and height.
    _Rect<int> faceRect;
    // Squares of side 0.1 x the larger side of faceRect round each eye.
    std::array<_Rect<int>, 2> eyeRects;
    // Square of side 0.4 x the larger side of faceRect round the outer lips.
    _Rect<int> mouthRect;
    // Roll in radians: positive when the second eye lies lower in the image.
    float angle = 0.0f;
};

// The faces of one image, in detection order.
using FaceList = std::list<FaceRecord>;

// n + 1 points of half an ellipse from b round to a, whose half-axis across
// the line a-b is ratio times half its length; a positive ratio bulges to the
// left of the direction a -> b in image coordinates (upwards when a lies left
// of b). Coinciding ends give n + 1 copies of that point.
std::vector<_Point<int>> halfEllipseArc(int n, _Point<int> a, _Point<int> b, float ratio);

// The square of side trunc(side) centred on the mean of the |b - a|
// landmarks from index min(a, b).
_Rect<int> landmarkSquare(const FaceLandmarks& landmarks, int a, int b, float side);

// {min x, min y, max x - min x, max y - min y}; the empty rectangle for no points.
_Rect<int> boundingRect(const _Point<int>* points, int count);
_Rect<int> boundingRect(const FaceLandmarks& landmarks);
_Rect<int> boundingRect(const std::vector<_Point<int>>& points);

// The integer mean (sums divided with truncation) of the |b - a| points
// from index min(a, b); a range reaching outside the points is cut to them,
// and an empty one gives (0, 0).
_Point<int> meanPoint(const FaceLandmarks& landmarks, int a, int b);
_Point<int> meanPoint(const std::vector<_Point<int>>& points, int a, int b);

// Scales the points about their integer mean; factors above 1 enlarge.
void scalePolygon(std::vector<_Point<int>>& points, float s);
void scalePolygon(std::vector<_Point<int>>& points, float sx, float sy);

}  // namespace vusk
