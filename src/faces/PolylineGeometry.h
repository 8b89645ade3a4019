// Small float geometry the face shapes share: truncation back to pixel
// coordinates and the unit normals of a polyline's segments.
#pragma once

#include <cstdint>
#include <vector>

#include "faces/FaceRecord.h"

namespace vusk {

struct Vec2f {
    float x = 0.0f, y = 0.0f;
};

// Truncation toward zero, saturated for points far outside any image; NaN gives 0.
int truncatedCoordinate(float v);

// a + b saturated to int.
int saturatedSum(int a, std::int64_t b);

// v / |v|; the zero vector stays zero.
Vec2f normalised(Vec2f v);

// The unit normals (-dy, dx) / length of the n - 1 segments of the polyline.
// A zero-length segment has no direction: it takes its nearest neighbour's
// normal; a polyline without any length gives zero normals.
std::vector<Vec2f> segmentNormals(const Polygon& polyline);

}  // namespace vusk
