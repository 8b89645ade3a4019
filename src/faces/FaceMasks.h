// Soft-edged masks of face regions: polygons filled with 1, box-blurred with
// a radius that is a fraction of the face width, merged into the mask by the
// per-pixel maximum so that overlapping faces never exceed 1.
#pragma once

#include <memory>
#include <vector>

#include "core/Detections.h"
#include "core/MaskImage.h"
#include "core/Types.h"

namespace vusk {

using Polygon = std::vector<_Point<int>>;

// Union of the polygons' bounding rectangles widened by radius on every side.
_Rect<int> polygonsBounds(const std::vector<Polygon>& polygons, int radius);

// Fills the polygons with 1 and box-blurs them (radius at least 1) over the
// patch of their bounds clipped to the mask, then raises the mask to that
// patch. Parts outside the mask are neither filled nor written.
void drawSoftPolygons(MaskImage& mask, const std::vector<Polygon>& polygons, int radius);

// A new mask of the given size, 0 away from the faces and up to 1 inside the
// outline of every landmark set (forehead included), with an edge softened by
// 0.13 of the face width. Never null; no sets give a zero mask.
std::shared_ptr<MaskImage> createFacesMask(const std::vector<FaceLandmarks>& faces, _Size<int> size);

}  // namespace vusk
