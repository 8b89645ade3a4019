// The face and skin masks of a cached face detection: every region is a set
// of polygons filled with 1, softened by three box-filter passes over the
// whole mask and merged into its mask by the maximum. Sizes, blur radii and
// enlargements are relative to the jaw width and read from the settings tree
// on every call:
//   "face_detection.face_contour_blur_relative_radius" (0.02): blur of the
//     outline, the eyes and the lips, times the jaw width;
//   "face_detection.eyes_expansion_coefficient" (1.2): enlargement of the
//     eyes about their centroid;
//   "face_detection.eyebrow_relative_width" (0.03): width of the eyebrow
//     bands, times the jaw width;
//   "face_detection.eyebrow_blur_relative_radius" (0.5): blur of the eyebrow
//     bands, times their width.
#pragma once

#include <cstdint>
#include <memory>

#include "core/MaskImage.h"
#include "core/Types.h"
#include "faces/FaceRecord.h"
#include "faces/SoftPolygons.h"

namespace vusk {

// Merges the face's softened outline into faceMask.
void drawFaceRegion(std::shared_ptr<MaskImage> faceMask, const FaceRecord& face);

// A new mask: faceMask without the softened eyes, outer lips and eyebrows of
// the faces, (1 - features) x faceMask.
std::shared_ptr<MaskImage> buildSkinMask(const FaceList& faces, std::shared_ptr<MaskImage> faceMask);

// Merges the softened outer lips and the enlarged eyes into mask.
void drawEyesAndLips(std::shared_ptr<MaskImage> mask, const FaceRecord& face);

// Merges the softened eyebrow bands into mask.
void drawEyebrows(std::shared_ptr<MaskImage> mask, const FaceRecord& face);

// A closed band of width along one side of the open polyline (below it for
// one running toward larger x), with pointed ends reaching width beyond both
// end points: 2n + 2 points. Fewer than two points give the points as they
// are; a zero-length segment takes its neighbour's direction.
std::vector<_Point<int>> polylineBand(const std::vector<_Point<int>>& polyline, std::uint64_t width);

// Renders the polygons at the mask's size with trunc(radius) and raises mask
// to the result.
void mergeSoftPolygons(std::shared_ptr<MaskImage> mask, PolygonList polygons, float radius);

// A new mask of the size: the polygons filled with 1, then three box-filter
// passes of radius (0 keeps the hard fill).
std::shared_ptr<MaskImage> renderBlurredPolygons(_Size<int> size, const PolygonList& polygons, int radius);

}  // namespace vusk
