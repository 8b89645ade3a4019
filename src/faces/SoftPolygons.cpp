/*
 * Renders sets of polygons as soft-edged masks and merges them into existing ones. The list and
 * pair overloads forward to shared templates, so both forms follow one path. render fills and
 * blurs a whole mask; draw first finds the part of the target that the widened polygons can reach,
 * has render make a patch of that size, and merges it. Coordinates are computed in 64 bits and
 * brought back to int by clamping or clipping.
 */
#include "faces/SoftPolygons.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "filters/BoxFilter.h"
#include "filters/FillPolygon.h"
#include "filters/PixelLoops.h"

namespace vusk {

namespace {

struct Bounds64 {
    std::int64_t x0, y0, x1, y1;
};

int clampToInt(std::int64_t v) {
    return static_cast<int>(
        std::clamp<std::int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// In 64 bits: landmarks mapped into a small region may lie far outside it.
template <typename Polygons>
Bounds64 widenedBounds(const Polygons& polygons, int radius) {
    // Starts inverted so that the first point sets all four sides.
    Bounds64 b{std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max(),
               std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::min()};
    for (const Polygon& polygon : polygons)
        for (const _Point<int>& p : polygon) {
            b.x0 = std::min<std::int64_t>(b.x0, p.x);
            b.y0 = std::min<std::int64_t>(b.y0, p.y);
            b.x1 = std::max<std::int64_t>(b.x1, p.x);
            b.y1 = std::max<std::int64_t>(b.y1, p.y);
        }
    // Still inverted means no point was seen. Returning zeros here keeps the subtraction in
    // boundsOf from overflowing on the extreme start values.
    if (b.x0 > b.x1) return {0, 0, 0, 0};
    return {b.x0 - radius, b.y0 - radius, b.x1 + radius, b.y1 + radius};
}

template <typename Polygons>
_Rect<int> boundsOf(const Polygons& polygons, int radius) {
    const Bounds64 b = widenedBounds(polygons, radius);
    // Points from x = 10 to 20 with radius 3 give x = 7 and width 23 - 7 = 16. Points at
    // -2000000000 and 2000000000 are 4000000000 apart, so that width saturates at 2147483647.
    return {clampToInt(b.x0), clampToInt(b.y0), clampToInt(b.x1 - b.x0), clampToInt(b.y1 - b.y0)};
}

Polygon translated(const Polygon& polygon, _Point<int> offset) {
    Polygon moved(polygon.size());
    std::transform(polygon.begin(), polygon.end(), moved.begin(), [&](const _Point<int>& p) {
        return _Point<int>(clampToInt(static_cast<std::int64_t>(p.x) - offset.x),
                           clampToInt(static_cast<std::int64_t>(p.y) - offset.y));
    });
    return moved;
}

template <typename Polygons>
std::shared_ptr<MaskImage> render(_Size<int> size, const Polygons& polygons, int radius) {
    const std::shared_ptr<MaskImage> filled = zeroMask(size);
    // Read back from the mask, because zeroMask raises negative sides to 0 and the filters must
    // get the real size.
    const _Size<int> s = filled->size();
    for (const Polygon& polygon : polygons)
        if (!polygon.empty())
            fillPolygon(filled->data(), s.width, s.height, polygon.data(), static_cast<int>(polygon.size()), 1.0f);
    auto result = zeroMask(s);
    // A radius beyond the patch averages nothing more in (the border repeats)
    // but would size the blur's window buffers by it.
    const int r = std::min(std::max(radius, 1), std::max(std::max(s.width, s.height), 1));
    boxFilter(result->data(), filled->data(), s.width, s.height, r);
    return result;
}

// Reads and rewrites the caller's mask without a lock, so two draws into one mask must not run at
// the same time.
template <typename Polygons>
void draw(const std::shared_ptr<MaskImage>& mask, const Polygons& polygons, int radius) {
    if (!mask) return;
    const int W = mask->width(), H = mask->height();
    // Raised to 1 before the bounds are taken, so that the patch is widened by the radius render
    // blurs with.
    const int r = std::max(radius, 1);
    const Bounds64 b = widenedBounds(polygons, r);
    // With a mask 100 wide, polygons from x = 90 to 120 and radius 5 reach from 85 to 125 and are
    // clipped to 85 to 100, a patch 15 wide. Polygons from 150 to 160 would give 145 to 100, a
    // negative width, and draw nothing.
    const std::int64_t x0 = std::max<std::int64_t>(b.x0, 0), y0 = std::max<std::int64_t>(b.y0, 0);
    const std::int64_t x1 = std::min<std::int64_t>(b.x1, W), y1 = std::min<std::int64_t>(b.y1, H);
    if (x1 - x0 < 1 || y1 - y0 < 1) return;
    const int pw = static_cast<int>(x1 - x0), ph = static_cast<int>(y1 - y0);
    // Shifted so that mask position (x0, y0) becomes the patch's origin. The casts fit, since both
    // now lie inside the mask.
    const std::shared_ptr<MaskImage> patch =
        render({pw, ph}, translatePolygons(polygons, {static_cast<int>(x0), static_cast<int>(y0)}), r);

    float* out = mask->data();
    const float* in = patch->data();
    forEachRow(ph, [&](int y) {
        float* row = out + (y0 + y) * static_cast<std::int64_t>(W) + x0;
        const float* src = in + static_cast<std::int64_t>(y) * pw;
        // The larger value wins: 0.4 drawn over 0.7 leaves 0.7, so the order in which sets are
        // drawn does not matter.
        for (int x = 0; x < pw; ++x) row[x] = std::max(row[x], src[x]);
    });
}

}  // namespace

std::shared_ptr<MaskImage> zeroMask(_Size<int> size) {
    return std::make_shared<MaskImage>(_Size<int>{std::max(size.width, 0), std::max(size.height, 0)}, 0.0f);
}

_Rect<int> polygonsBounds(const PolygonList& polygons, int radius) { return boundsOf(polygons, radius); }
_Rect<int> polygonsBounds(const PolygonPair& polygons, int radius) { return boundsOf(polygons, radius); }

PolygonList translatePolygons(const PolygonList& polygons, _Point<int> offset) {
    PolygonList moved;
    for (const Polygon& p : polygons) moved.push_back(translated(p, offset));
    return moved;
}

PolygonPair translatePolygons(const PolygonPair& polygons, _Point<int> offset) {
    // The two polygons keep their positions in the pair.
    return {translated(polygons[0], offset), translated(polygons[1], offset)};
}

// Unlike drawSoftPolygons, this takes the points as positions in the new mask, with no shift and
// no patch.
std::shared_ptr<MaskImage> renderSoftPolygons(_Size<int> size, const PolygonList& polygons, int radius) {
    return render(size, polygons, radius);
}

std::shared_ptr<MaskImage> renderSoftPolygons(_Size<int> size, const PolygonPair& polygons, int radius) {
    return render(size, polygons, radius);
}

void drawSoftPolygons(std::shared_ptr<MaskImage> mask, const PolygonList& polygons, int radius) {
    draw(mask, polygons, radius);
}

void drawSoftPolygons(std::shared_ptr<MaskImage> mask, const PolygonPair& polygons, int radius) {
    draw(mask, polygons, radius);
}

}  // namespace vusk
