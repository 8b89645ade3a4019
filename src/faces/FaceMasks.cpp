#include "faces/FaceMasks.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cstdint>
#include <limits>

#include "faces/FaceRecord.h"
#include "filters/BoxFilter.h"
#include "filters/FillPolygon.h"

namespace vusk {

namespace {

struct Bounds64 {
    std::int64_t x0, y0, x1, y1;
};

// In 64 bits: landmarks mapped into a small region may lie far outside it.
Bounds64 widenedBounds(const std::vector<Polygon>& polygons, int radius) {
    Bounds64 b{std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max(),
               std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::min()};
    for (const Polygon& polygon : polygons)
        for (const _Point<int>& p : polygon) {
            b.x0 = std::min<std::int64_t>(b.x0, p.x);
            b.y0 = std::min<std::int64_t>(b.y0, p.y);
            b.x1 = std::max<std::int64_t>(b.x1, p.x);
            b.y1 = std::max<std::int64_t>(b.y1, p.y);
        }
    if (b.x0 > b.x1) return {0, 0, 0, 0};
    return {b.x0 - radius, b.y0 - radius, b.x1 + radius, b.y1 + radius};
}

int clampToInt(std::int64_t v) {
    return static_cast<int>(
        std::clamp<std::int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// The fraction of the face width that softens the face outline.
constexpr float kFaceEdgeFraction = 0.13f;

}  // namespace

_Rect<int> polygonsBounds(const std::vector<Polygon>& polygons, int radius) {
    const Bounds64 b = widenedBounds(polygons, radius);
    return {clampToInt(b.x0), clampToInt(b.y0), clampToInt(b.x1 - b.x0), clampToInt(b.y1 - b.y0)};
}

void drawSoftPolygons(MaskImage& mask, const std::vector<Polygon>& polygons, int radius) {
    const int W = mask.width(), H = mask.height();
    if (polygons.empty() || W <= 0 || H <= 0) return;
    const int r = std::max(radius, 1);
    const Bounds64 b = widenedBounds(polygons, r);
    const std::int64_t x0 = std::max<std::int64_t>(b.x0, 0), y0 = std::max<std::int64_t>(b.y0, 0);
    const std::int64_t x1 = std::min<std::int64_t>(b.x1, W), y1 = std::min<std::int64_t>(b.y1, H);
    if (x1 - x0 < 1 || y1 - y0 < 1) return;
    const int pw = static_cast<int>(x1 - x0), ph = static_cast<int>(y1 - y0);

    MaskImage filled({pw, ph}, 0.0f);
    for (const Polygon& polygon : polygons) {
        Polygon shifted(polygon.size());
        std::transform(polygon.begin(), polygon.end(), shifted.begin(), [&](const _Point<int>& p) {
            return _Point<int>(clampToInt(p.x - x0), clampToInt(p.y - y0));
        });
        fillPolygon(filled.data(), pw, ph, shifted.data(), static_cast<int>(shifted.size()), 1.0f);
    }
    // Only a face lying mostly outside the mask has a radius beyond its patch;
    // cutting it there keeps the blur's window buffers within the patch.
    const int blur = std::min(r, std::max(pw, ph));
    MaskImage patch({pw, ph}, 0.0f);
    boxFilter(patch.data(), filled.data(), pw, ph, blur);

    float* out = mask.data();
    const float* in = patch.data();
    tbb::parallel_for(0, ph, [&](int y) {
        float* row = out + (y0 + y) * static_cast<std::int64_t>(W) + x0;
        const float* src = in + static_cast<std::int64_t>(y) * pw;
        for (int x = 0; x < pw; ++x) row[x] = std::max(row[x], src[x]);
    });
}

std::shared_ptr<MaskImage> createFacesMask(const std::vector<FaceLandmarks>& faces, _Size<int> size) {
    auto mask = std::make_shared<MaskImage>(_Size<int>{std::max(size.width, 0), std::max(size.height, 0)}, 0.0f);
    for (const FaceLandmarks& landmarks : faces) {
        const FaceRecord face(landmarks);
        const int radius = std::max(static_cast<int>(kFaceEdgeFraction * static_cast<float>(face.faceRect.width)), 1);
        drawSoftPolygons(*mask, {face.faceContour}, radius);
    }
    return mask;
}

}  // namespace vusk
