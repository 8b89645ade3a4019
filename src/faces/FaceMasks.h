// Masks of face regions and features: the whole face, the skin without eyes,
// eyebrows and mouth, the skin without the mouth, the lips, the eyebrows,
// the areas under the eyes and the two sides of a face. Every mask is new,
// the size asked for (or the base's), 0 outside and up to 1 inside; soft
// masks are drawn with a blur radius of max(trunc(f x face width), 1) for a
// fraction f of each builder, and several faces combine by the maximum.
// A base mask passed in is only read.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "core/Detections.h"
#include "core/MaskImage.h"
#include "core/Types.h"
#include "faces/FaceRecord.h"
#include "faces/SoftPolygons.h"

namespace vusk {

// Up to 1 inside the outline of every landmark set (forehead included), with
// an edge softened by 0.13 of the face width. Never null; no sets give a zero
// mask.
std::shared_ptr<MaskImage> createFacesMask(const std::vector<FaceLandmarks>& faces, _Size<int> size);
// The same from face records.
std::shared_ptr<MaskImage> renderFacesMask(const FaceList& faces, _Size<int> size);

// The areas under both eyes of every face, softened by 0.05 of the face width.
std::shared_ptr<MaskImage> createUnderEyesMask(const FaceList& faces, _Size<int> size);
// The area under one eye (one of face.eyes()) of one face.
std::shared_ptr<MaskImage> createUnderEyeMask(FaceRecord face, _Size<int> size, Polygon eye);

// The outer lips without the mouth opening, both softened by 0.025 of the
// face width.
std::shared_ptr<MaskImage> createLipsMask(const FaceList& faces, _Size<int> size);

// Bands along both eyebrows, softened by 0.03 of the face width.
std::shared_ptr<MaskImage> createEyebrowsMask(const FaceList& faces, _Size<int> size);

// Hard masks of only 0 and 1: element 0 the side of landmark 0, element 1
// the side of landmark 16, each without that side's eye area and under-eye
// area.
std::array<std::shared_ptr<MaskImage>, 2> createFaceSideMasks(const FaceRecord& face, _Size<int> size);

// Draws the outer lips enlarged 1.2 times and both eye areas of the face,
// softened by 0.08 of its width, into mask.
void drawFaceFeatures(std::shared_ptr<MaskImage> mask, const FaceRecord& face);

// min(max(base - 1.5 x features, 0), 1) for the features of drawFaceFeatures:
// the skin without eyes, eyebrows and mouth. No faces give base clamped to 0..1.
std::shared_ptr<MaskImage> subtractFeaturesFromMask(const FaceList& faces, std::shared_ptr<MaskImage> base);

// The same with only the outer lips enlarged 1.5 times as the features.
std::shared_ptr<MaskImage> subtractMouthFromMask(const FaceList& faces, std::shared_ptr<MaskImage> base);

}  // namespace vusk
