// Shapes built from a face's landmarks with fixed proportions of the face:
// the two sides of the face, a band along each eyebrow and the area under
// each eye. Every shape is a closed polygon in the face's pixel coordinates.
// Degenerate landmarks (coinciding eye corners, repeated eyebrow points)
// give collapsed shapes, never a division by zero.
#pragma once

#include <array>

#include "faces/FaceRecord.h"

namespace vusk {

// The axis of one eye from its corner at point 0 to its corner at point n / 2.
struct EyeAxis {
    _Point<int> cornerA;
    _Point<int> cornerB;
    // cornerB - cornerA.
    _Point<int> delta;
    float length = 0.0f;
    _Point<int> centre;
};

EyeAxis makeEyeAxis(const Polygon& eye);

// Element 0 the side of landmark 0, element 1 the side of landmark 16: each
// 9 points between the outline and the centre line, from the height of
// landmarks 3 and 13 up into the forehead.
std::array<Polygon, 2> faceSidePolygons(const FaceRecord& face);

// A band 0.06 x faceWidth thick along the polyline of n points: two thirds on
// the side its normal points to (toward the eye for a brow traced left to
// right), one third on the other; 2n points.
Polygon eyebrowBand(Polygon points, int faceWidth);

// The area under the eye (13 points for a six-point eye): the lower lid and
// an arc below it, widened about the eye centre and moved down by 0.17 of
// the eye width.
Polygon underEyeShape(Polygon eye, const EyeAxis& axis);

}  // namespace vusk
