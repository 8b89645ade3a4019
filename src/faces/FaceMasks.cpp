/*
 * Rasterises facial outlines into float masks of a requested size, for a whole list of faces or
 * for a single one. Apart from the side masks, which are plain fills, the polygons are drawn with
 * an edge radius taken from the width of their own face, so the softness scales with the face. The
 * two subtract functions first gather the features of all faces in a mask of their own and then
 * cut it out of the base in one pass, which leaves the caller's base unchanged.
 */
#include "faces/FaceMasks.h"

#include <algorithm>

#include "faces/FaceShapes.h"
#include "filters/FillPolygon.h"
#include "filters/PixelLoops.h"

namespace vusk {

namespace {

// Fractions of the face width that soften each feature's edge.
constexpr float kFaceEdgeFraction = 0.13f;
constexpr float kUnderEyeEdgeFraction = 0.05f;
constexpr float kLipsEdgeFraction = 0.025f;
constexpr float kEyebrowEdgeFraction = 0.03f;
constexpr float kFeatureEdgeFraction = 0.08f;
// Enlargements of the outer lips for the skin and the red-skin masks.
constexpr float kFeatureLipsScale = 1.2f;
constexpr float kMouthLipsScale = 1.5f;
// How strongly the drawn features cut into the base: 2/3 takes a base of 1 to 0.
constexpr float kFeatureCut = 1.5f;

// Truncates to whole pixels but never goes below 1: at the lips' 0.025 a face width of 210 gives
// 5.25 and so 5, while a width of 30 gives 0.75, which becomes 0 and is raised to 1.
int edgeRadius(const FaceRecord& face, float fraction) {
    return std::max(static_cast<int>(fraction * static_cast<float>(face.faceRect.width)), 1);
}

Polygon underEye(const Polygon& eye) { return underEyeShape(eye, makeEyeAxis(eye)); }

void fill(MaskImage& mask, const Polygon& polygon, float value) {
    if (polygon.empty()) return;
    fillPolygon(mask.data(), mask.width(), mask.height(), polygon.data(), static_cast<int>(polygon.size()), value);
}

// min(max(base - 1.5 x features, 0), 1) into features.
std::shared_ptr<MaskImage> cutFeatures(const std::shared_ptr<MaskImage>& features, const MaskImage& base) {
    // Works in place, reading each feature pixel before overwriting it; base must have the
    // features' size because one index serves both. Where the feature is 0.4, a base of 1 leaves
    // 0.4, and a base of 0.5 would fall to -0.1 and is held at 0.
    const float* b = base.data();
    float* d = features->data();
    forEachPixelIndex(features->width(), features->height(),
                      [&](std::int64_t i) { d[i] = std::min(std::max(b[i] - kFeatureCut * d[i], 0.0f), 1.0f); });
    return features;
}

}  // namespace

std::shared_ptr<MaskImage> renderFacesMask(const FaceList& faces, _Size<int> size) {
    auto mask = zeroMask(size);
    for (const FaceRecord& face : faces)
        drawSoftPolygons(mask, PolygonList{face.faceContour}, edgeRadius(face, kFaceEdgeFraction));
    return mask;
}

std::shared_ptr<MaskImage> createFacesMask(const std::vector<FaceLandmarks>& faces, _Size<int> size) {
    FaceList records;
    for (const FaceLandmarks& landmarks : faces) records.emplace_back(landmarks);
    return renderFacesMask(records, size);
}

std::shared_ptr<MaskImage> createUnderEyesMask(const FaceList& faces, _Size<int> size) {
    auto mask = zeroMask(size);
    for (const FaceRecord& face : faces) {
        const std::array<Polygon, 2> eyes = face.eyes();
        drawSoftPolygons(mask, PolygonList{underEye(eyes[0]), underEye(eyes[1])},
                         edgeRadius(face, kUnderEyeEdgeFraction));
    }
    return mask;
}

// The eye outline comes from the caller; face contributes only the width that sets the edge
// radius.
std::shared_ptr<MaskImage> createUnderEyeMask(FaceRecord face, _Size<int> size, Polygon eye) {
    auto mask = zeroMask(size);
    drawSoftPolygons(mask, PolygonList{underEye(eye)}, edgeRadius(face, kUnderEyeEdgeFraction));
    return mask;
}

std::shared_ptr<MaskImage> createLipsMask(const FaceList& faces, _Size<int> size) {
    auto lips = zeroMask(size);
    auto mouth = zeroMask(size);
    for (const FaceRecord& face : faces) {
        const int r = edgeRadius(face, kLipsEdgeFraction);
        drawSoftPolygons(lips, PolygonList{face.outerLips()}, r);
        drawSoftPolygons(mouth, PolygonList{face.innerLips()}, r);
    }
    float* l = lips->data();
    const float* m = mouth->data();
    // Lips of 1 where the mouth is 0.25 leave 0.75, and a mouth of 1 leaves 0. All faces are drawn
    // by now, so the mouth opening of one face also cuts the lips of another that overlaps it.
    forEachPixelIndex(lips->width(), lips->height(), [&](std::int64_t i) { l[i] *= 1.0f - m[i]; });
    return lips;
}

std::shared_ptr<MaskImage> createEyebrowsMask(const FaceList& faces, _Size<int> size) {
    auto mask = zeroMask(size);
    for (const FaceRecord& face : faces) {
        const std::array<Polygon, 2> brows = face.eyebrows();
        const int width = face.faceRect.width;
        drawSoftPolygons(mask, PolygonList{eyebrowBand(brows[0], width), eyebrowBand(brows[1], width)},
                         edgeRadius(face, kEyebrowEdgeFraction));
    }
    return mask;
}

std::array<std::shared_ptr<MaskImage>, 2> createFaceSideMasks(const FaceRecord& face, _Size<int> size) {
    const std::array<Polygon, 2> sides = faceSidePolygons(face);
    const std::array<Polygon, 2> areas = face.eyeAreas();
    const std::array<Polygon, 2> eyes = face.eyes();
    std::array<std::shared_ptr<MaskImage>, 2> masks;
    for (std::size_t k = 0; k < 2; ++k) {
        masks[k] = zeroMask(size);
        // The order matters: the side is filled with 1 first, then the eye area and the under-eye
        // shape of the same index are set back to 0 within it.
        fill(*masks[k], sides[k], 1.0f);
        fill(*masks[k], areas[k], 0.0f);
        fill(*masks[k], underEye(eyes[k]), 0.0f);
    }
    return masks;
}

void drawFaceFeatures(std::shared_ptr<MaskImage> mask, const FaceRecord& face) {
    Polygon lips = face.outerLips();
    scalePolygon(lips, kFeatureLipsScale);
    const std::array<Polygon, 2> areas = face.eyeAreas();
    drawSoftPolygons(std::move(mask), PolygonList{lips, areas[0], areas[1]}, edgeRadius(face, kFeatureEdgeFraction));
}

// A null base gives a 0 x 0 mask, not a null pointer. Without faces the features stay 0 and the
// result is the base clamped to 0..1.
std::shared_ptr<MaskImage> subtractFeaturesFromMask(const FaceList& faces, std::shared_ptr<MaskImage> base) {
    if (!base) return zeroMask({0, 0});
    auto features = zeroMask(base->size());
    for (const FaceRecord& face : faces) drawFaceFeatures(features, face);
    return cutFeatures(features, *base);
}

std::shared_ptr<MaskImage> subtractMouthFromMask(const FaceList& faces, std::shared_ptr<MaskImage> base) {
    if (!base) return zeroMask({0, 0});
    auto features = zeroMask(base->size());
    for (const FaceRecord& face : faces) {
        Polygon lips = face.outerLips();
        scalePolygon(lips, kMouthLipsScale);
        drawSoftPolygons(features, PolygonList{lips}, edgeRadius(face, kFeatureEdgeFraction));
    }
    return cutFeatures(features, *base);
}

}  // namespace vusk
