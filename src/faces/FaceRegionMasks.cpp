/*
 * Paints softened face regions into masks that the caller owns jointly. The draw functions build
 * polygons from a FaceRecord, scale the blur by the jaw width and pass both to mergeSoftPolygons,
 * which lets renderBlurredPolygons fill and blur them in a new mask and then raises the target to
 * it. buildSkinMask gathers the features of all faces in one mask this way before inverting it
 * against the face mask.
 */
#include "faces/FaceRegionMasks.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "filters/BoxFilter.h"
#include "filters/FillPolygon.h"
#include "filters/PixelLoops.h"
#include "faces/PolylineGeometry.h"
#include "frame/Settings.h"

namespace vusk {

namespace {

// A float of the settings tree, read anew on every call; missing or not a
// number gives the default.
float regionSetting(const char* key, float fallback) {
    const boost::optional<float> value = settings().get_optional<float>(key);
    return value ? *value : fallback;
}

float contourBlur() { return regionSetting("face_detection.face_contour_blur_relative_radius", 0.02f); }

int truncated(float v) { return truncatedCoordinate(v); }

// trunc(round(v)), halves away from zero.
int rounded(float v) { return truncated(std::round(v)); }

using Vec = Vec2f;

_Point<int> offsetBy(_Point<int> p, Vec v) {
    return {truncated(static_cast<float>(p.x) + static_cast<float>(rounded(v.x))),
            truncated(static_cast<float>(p.y) + static_cast<float>(rounded(v.y)))};
}

}  // namespace

void drawFaceRegion(std::shared_ptr<MaskImage> faceMask, const FaceRecord& face) {
    mergeSoftPolygons(std::move(faceMask), PolygonList{face.faceContour}, face.jawWidth() * contourBlur());
}

// The draw functions receive a pointer to the same features mask, so the faces accumulate in it. A
// null faceMask returns before its data is touched.
std::shared_ptr<MaskImage> buildSkinMask(const FaceList& faces, std::shared_ptr<MaskImage> faceMask) {
    const _Size<int> size = faceMask ? faceMask->size() : _Size<int>{0, 0};
    auto features = zeroMask(size);
    for (const FaceRecord& face : faces) {
        drawEyesAndLips(features, face);
        drawEyebrows(features, face);
    }
    if (!faceMask) return features;
    float* f = features->data();
    const float* m = faceMask->data();
    // Overwrites the features with the skin: a feature of 0.25 on a face value of 0.8 becomes 0.75
    // x 0.8 = 0.6.
    forEachPixelIndex(size.width, size.height, [&](std::int64_t i) { f[i] = (1.0f - f[i]) * m[i]; });
    return features;
}

void drawEyesAndLips(std::shared_ptr<MaskImage> mask, const FaceRecord& face) {
    PolygonList polygons{face.outerLips()};
    const float k = regionSetting("face_detection.eyes_expansion_coefficient", 1.2f);
    for (Polygon eye : face.eyes()) {
        float sx = 0.0f, sy = 0.0f;
        for (const _Point<int>& p : eye) {
            sx += static_cast<float>(p.x);
            sy += static_cast<float>(p.y);
        }
        // Keeps a float centroid and rounds the points, where scalePolygon uses an integer mean
        // and truncates. With cx = 50 and k = 1.2, a point at 60 moves to 62.
        const float inv = 1.0f / static_cast<float>(eye.size());
        const float cx = sx * inv, cy = sy * inv;
        for (_Point<int>& p : eye)
            p = {rounded(cx + k * (static_cast<float>(p.x) - cx)), rounded((static_cast<float>(p.y) - cy) * k + cy)};
        polygons.push_back(std::move(eye));
    }
    mergeSoftPolygons(std::move(mask), std::move(polygons), face.jawWidth() * contourBlur());
}

void drawEyebrows(std::shared_ptr<MaskImage> mask, const FaceRecord& face) {
    // With the defaults a jaw of 200 pixels gives wf = 6, so a band 6 wide and a blur radius of 3.
    // The cap at 1e9 below keeps the cast in range.
    const float wf = face.jawWidth() * regionSetting("face_detection.eyebrow_relative_width", 0.03f);
    // A negative or NaN width from a hostile setting draws no band.
    const std::uint64_t width = wf > 0.0f ? static_cast<std::uint64_t>(std::min(wf, 1e9f)) : 0;
    const std::array<Polygon, 2> brows = face.eyebrows();
    PolygonList polygons{polylineBand(brows[0], width), polylineBand(brows[1], width)};
    mergeSoftPolygons(std::move(mask), std::move(polygons),
                      regionSetting("face_detection.eyebrow_blur_relative_radius", 0.5f) * wf);
}

// Runs out along the line and back along the offset side, so the points form a closed outline in
// order. For (0, 0), (10, 0) and width 4: (-4, 0), (0, 0), (10, 0), (14, 0), (10, 4), (0, 4).
std::vector<_Point<int>> polylineBand(const std::vector<_Point<int>>& p, std::uint64_t width) {
    const std::size_t n = p.size();
    if (n < 2) return p;
    const float w = static_cast<float>(width);
    // The normals of the band's side, (dy, -dx) / len.
    std::vector<Vec> normals = segmentNormals(p);
    for (Vec& normal : normals) normal = {-normal.x, -normal.y};
    if (normals[0].x == 0.0f && normals[0].y == 0.0f) return p;

    // A quarter turn of the negated normal recovers the segment's unit direction, so this relies
    // on the sign flip above.
    const auto direction = [&](std::size_t i) { return Vec{-normals[i].y, normals[i].x}; };
    std::vector<_Point<int>> band;
    band.reserve(2 * n + 2);
    const Vec d0 = direction(0), dl = direction(n - 2);
    band.push_back(offsetBy(p[0], {-w * d0.x, -w * d0.y}));
    band.insert(band.end(), p.begin(), p.end());
    band.push_back(offsetBy(p[n - 1], {w * dl.x, w * dl.y}));
    band.push_back(offsetBy(p[n - 1], {-w * normals[n - 2].x, -w * normals[n - 2].y}));
    // i is unsigned and i - 1 is an index, so the loop stops at 1; p[0] has only one segment and
    // follows separately.
    for (std::size_t i = n - 2; i >= 1; --i) {
        // The mitre 2w x s / |s|^2 keeps the edge w away from both segments. At a right angle
        // |s|^2 is 2 and the point moves w x sqrt(2); sharper turns move it further.
        const Vec s{normals[i - 1].x + normals[i].x, normals[i - 1].y + normals[i].y};
        const float s2 = s.x * s.x + s.y * s.y;
        // Opposite normals (a polyline turning straight back) have no mitre;
        // the point takes the plain offset of its segment.
        const Vec m = s2 > 0.0f ? Vec{s.x * 2.0f * (1.0f / s2) * w, s.y * 2.0f * (1.0f / s2) * w}
                                : Vec{w * normals[i].x, w * normals[i].y};
        band.push_back(offsetBy(p[i], {-m.x, -m.y}));
    }
    band.push_back(offsetBy(p[0], {-w * normals[0].x, -w * normals[0].y}));
    return band;
}

void mergeSoftPolygons(std::shared_ptr<MaskImage> mask, PolygonList polygons, float radius) {
    if (!mask) return;
    // A radius beyond the mask blurs nothing further in (the border repeats).
    const float limit = static_cast<float>(std::max(mask->width(), mask->height()));
    // Limits the float before the cast so that it fits an int; a zero, negative or NaN radius
    // becomes 0.
    const int r = radius > 0.0f ? static_cast<int>(std::min(radius, limit)) : 0;
    const std::shared_ptr<MaskImage> rendered = renderBlurredPolygons(mask->size(), polygons, r);
    float* m = mask->data();
    const float* s = rendered->data();
    // Overlaps do not add up: 0.6 drawn over 0.8 leaves 0.8.
    forEachPixelIndex(mask->width(), mask->height(), [&](std::int64_t i) {
        if (s[i] > m[i]) m[i] = s[i];
    });
}

std::shared_ptr<MaskImage> renderBlurredPolygons(_Size<int> size, const PolygonList& polygons, int radius) {
    auto temp = zeroMask(size);
    auto result = zeroMask(size);
    const _Size<int> s = temp->size();
    for (const Polygon& polygon : polygons)
        if (!polygon.empty())
            fillPolygon(temp->data(), s.width, s.height, polygon.data(), static_cast<int>(polygon.size()), 1.0f);
    const int r = std::max(radius, 0);
    // The passes alternate between the two buffers, and an odd number of them ends in result. Each
    // widens the edge by up to r, so r = 4 reaches 12 pixels.
    boxFilter(result->data(), temp->data(), s.width, s.height, r);
    boxFilter(temp->data(), result->data(), s.width, s.height, r);
    boxFilter(result->data(), temp->data(), s.width, s.height, r);
    return result;
}

}  // namespace vusk
