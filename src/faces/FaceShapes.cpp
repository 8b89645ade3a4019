/*
 * Computes the polygons of eye areas, face sides, eyebrow bands and under-eye areas; nothing is
 * drawn here. faceSidePolygons splits the outline that sidesPolygon picks from faceContour, and
 * underEyeShape needs the EyeAxis that makeEyeAxis gives for the same eye. Offsets follow the roll
 * angle, the brow's normals or the eye's axis, so the shapes tilt with the face.
 */
#include "faces/FaceShapes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "faces/PolylineGeometry.h"

namespace vusk {

namespace {

int truncated(float v) { return truncatedCoordinate(v); }

using Vec = Vec2f;

_Point<int> offsetBy(_Point<int> p, Vec v, float k) {
    return {truncated(static_cast<float>(p.x) + k * v.x), truncated(static_cast<float>(p.y) + k * v.y)};
}

}  // namespace

std::array<Polygon, 2> FaceRecord::eyeAreas() const {
    const std::array<Polygon, 2> brows = eyebrows();
    std::array<Polygon, 2> eyePolygons = eyes();
    std::array<Polygon, 2> areas;
    for (std::size_t k = 0; k < 2; ++k) {
        const Polygon& brow = brows[k];
        Polygon& eye = eyePolygons[k];
        // A brow from x = 100 to 160 gives d = 6; at angle 0 that means dx = 0 and dy = 6, a lift
        // of 6 rows.
        const float d = 0.1f * static_cast<float>(std::abs(static_cast<std::int64_t>(brow.back().x) - brow.front().x));
        const int dx = truncated(std::sin(angle) * d), dy = truncated(std::cos(angle) * d);
        Polygon& area = areas[k];
        for (const _Point<int>& p : brow)
            area.emplace_back(saturatedSum(p.x, dx), saturatedSum(p.y, -static_cast<std::int64_t>(dy)));
        // Scaling comes before the cut so that the mean covers the whole eye. Points 3, 4, 5 and
        // then 0 lead from the corner where the brow ends along the lower lid back to the other
        // corner.
        scalePolygon(eye, 2.4f);
        area.insert(area.end(), eye.begin() + static_cast<std::ptrdiff_t>(eye.size() / 2), eye.end());
        area.push_back(eye[0]);
    }
    return areas;
}

// faceContour holds the arc at 0 to 10 and landmarks 0 to 16 at 11 to 27, so 8 to 14 are the arc's
// last three points and landmarks 0 to 3. Another arc length would shift these indices.
Polygon FaceRecord::sidesPolygon() const {
    const std::vector<_Point<int>>& c = faceContour;
    Polygon p(c.end() - 4, c.end());
    p.insert(p.end(), c.begin(), c.begin() + 3);
    p.insert(p.end(), c.begin() + 8, c.begin() + 15);
    return p;
}

std::array<Polygon, 2> faceSidePolygons(const FaceRecord& face) {
    const Polygon p = face.sidesPolygon();
    const auto mid = [](_Point<int> a, _Point<int> b) {
        return _Point<int>(static_cast<int>((static_cast<std::int64_t>(a.x) + b.x) / 2),
                           static_cast<int>((static_cast<std::int64_t>(a.y) + b.y) / 2));
    };
    // m1 bridges the gap in the forehead arc and m2 the one between landmarks 13 and 3; both
    // polygons end with these points and so share the edge m1-m2.
    const _Point<int> m1 = mid(p[6], p[7]), m2 = mid(p[0], p[13]);
    Polygon first(p.begin() + 7, p.end());
    first.push_back(m2);
    first.push_back(m1);
    Polygon second(p.begin(), p.begin() + 7);
    second.push_back(m1);
    second.push_back(m2);
    return {first, second};
}

Polygon eyebrowBand(Polygon points, int faceWidth) {
    const std::size_t n = points.size();
    if (n < 2) {
        Polygon band(points);
        band.insert(band.end(), points.begin(), points.end());
        return band;
    }
    // For faceWidth = 200, h is 4: the band reaches 8 pixels below a brow running toward larger x
    // and 4 above it.
    const float h = 0.02f * static_cast<float>(faceWidth);
    const std::vector<Vec> normals = segmentNormals(points);
    Polygon band(2 * n);
    // One side is stored backwards and the other forwards to close the band: with n = 5, i = 0
    // fills elements 4 and 5, i = 4 fills 0 and 9.
    for (std::size_t i = 0; i < n; ++i) {
        // Inner points take the unit bisector of their two segments, so the offset keeps its
        // length at bends, unlike the mitre of polylineBand.
        Vec normal;
        if (i == 0)
            normal = normals[0];
        else if (i == n - 1)
            normal = normals[n - 2];
        else
            normal = normalised({normals[i - 1].x + normals[i].x, normals[i - 1].y + normals[i].y});
        band[n - 1 - i] = offsetBy(points[i], normal, 2.0f * h);
        band[n + i] = offsetBy(points[i], normal, -h);
    }
    return band;
}

EyeAxis makeEyeAxis(const Polygon& eye) {
    EyeAxis axis;
    if (eye.empty()) return axis;
    axis.cornerA = eye[0];
    // Half the point count is the opposite corner, element 3 of six.
    axis.cornerB = eye[eye.size() / 2];
    // Saturated: corners mapped far outside the image may lie far apart.
    const auto difference = [](int b, int a) {
        return static_cast<int>(std::clamp<std::int64_t>(static_cast<std::int64_t>(b) - a, INT32_MIN, INT32_MAX));
    };
    axis.delta = {difference(axis.cornerB.x, axis.cornerA.x), difference(axis.cornerB.y, axis.cornerA.y)};
    const double dx = axis.delta.x, dy = axis.delta.y;
    axis.length = std::sqrt(static_cast<float>(dx * dx + dy * dy));
    axis.centre = {truncated((static_cast<float>(axis.cornerA.x) + static_cast<float>(axis.cornerB.x)) * 0.5f),
                   truncated((static_cast<float>(axis.cornerA.y) + static_cast<float>(axis.cornerB.y)) * 0.5f)};
    return axis;
}

// The negative ratio bulges the arc below an upright eye, from cornerB to cornerA; lid points 5
// and 4 then lead back toward cornerB, leaving a crescent.
Polygon underEyeShape(Polygon eye, const EyeAxis& axis) {
    Polygon shape = halfEllipseArc(10, axis.cornerA, axis.cornerB, -0.95f);
    const std::size_t n = eye.size();
    for (std::size_t k : {n / 2 + 2, n / 2 + 1})
        if (k < n) shape.push_back(eye[k]);
    // Coinciding corners give no axis: u = 0 collapses the shape onto the
    // centre, an empty area.
    const Vec u = axis.length > 0.0f ? Vec{static_cast<float>(axis.delta.x) / axis.length,
                                           static_cast<float>(axis.delta.y) / axis.length}
                                     : Vec{};
    const Vec across{u.y, -u.x};
    const float cx = static_cast<float>(axis.centre.x), cy = static_cast<float>(axis.centre.y);
    const float shift = 0.17f * axis.length;
    // Stretches 1.3 times along the axis and 1.5 times across it about the centre, then shifts
    // down by 0.17 of the length, truncating after each step. For corners (100, 50) and (140, 50)
    // the arc's lowest y goes from 69 to 78 (78.5), then 84 (84.8).
    for (_Point<int>& q : shape) {
        const float rx = static_cast<float>(q.x) - cx, ry = static_cast<float>(q.y) - cy;
        const float along = 1.3f * (rx * u.x + ry * u.y), side = 1.5f * (rx * across.x + ry * across.y);
        q = {truncated(cx + along * u.x + side * across.x), truncated(cy + along * u.y + side * across.y)};
        q = {truncated(static_cast<float>(q.x) + shift * -u.y), truncated(static_cast<float>(q.y) + shift * u.x)};
    }
    return shape;
}

}  // namespace vusk
