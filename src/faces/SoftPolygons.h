// Soft-edged polygon masks: polygons filled with 1 and box-blurred with a
// radius, merged into a mask by the per-pixel maximum so that overlapping
// faces and features never add up beyond 1. Drawing works on a patch that
// covers only the polygons and the reach of the blur, clipped to the mask.
//
// A polygon set is a list of any number of polygons or an array of exactly
// two (the two eyes); both forms behave the same.
#pragma once

#include <array>
#include <list>
#include <memory>

#include "core/MaskImage.h"
#include "core/Types.h"
#include "faces/FaceRecord.h"

namespace vusk {

using PolygonList = std::list<Polygon>;
using PolygonPair = std::array<Polygon, 2>;

// A new mask of the size filled with 0; a negative side counts as 0.
std::shared_ptr<MaskImage> zeroMask(_Size<int> size);

// Union of the polygons' bounding rectangles widened by radius on every side;
// the empty rectangle for no points. Saturated at the ends of int.
_Rect<int> polygonsBounds(const PolygonList& polygons, int radius);
_Rect<int> polygonsBounds(const PolygonPair& polygons, int radius);

// The set with offset subtracted from every point (saturated at the ends of int).
PolygonList translatePolygons(const PolygonList& polygons, _Point<int> offset);
PolygonPair translatePolygons(const PolygonPair& polygons, _Point<int> offset);

// A new mask of the size: the polygons filled with 1, then box-filtered with
// radius (below 1 counts as 1), border samples repeated.
std::shared_ptr<MaskImage> renderSoftPolygons(_Size<int> size, const PolygonList& polygons, int radius);
std::shared_ptr<MaskImage> renderSoftPolygons(_Size<int> size, const PolygonPair& polygons, int radius);

// Renders the polygons over the patch of their bounds clipped to the mask and
// raises the mask to that patch. Parts outside the mask are neither filled
// nor written; an empty set, an empty patch or a null mask change nothing.
void drawSoftPolygons(std::shared_ptr<MaskImage> mask, const PolygonList& polygons, int radius);
void drawSoftPolygons(std::shared_ptr<MaskImage> mask, const PolygonPair& polygons, int radius);

}  // namespace vusk
