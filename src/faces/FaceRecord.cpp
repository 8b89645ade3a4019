/*
 * Derives the fixed geometry of one face from its 68 landmarks, with the point helpers it rests
 * on. The constructor copies the landmarks first and computes the contour, rectangles and angle
 * from that copy once, so later changes to landmarks do not reach them. The lip, eye and eyebrow
 * polygons are cut from landmarks on each call instead.
 */
#include "faces/FaceRecord.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "faces/PolylineGeometry.h"

namespace vusk {

namespace {

int truncated(float v) { return truncatedCoordinate(v); }

// Includes last, hence the + 1, while meanPoint excludes its end: one eye is (36, 41) here but
// (36, 42) there.
Polygon landmarkRange(const FaceLandmarks& landmarks, int first, int last) {
    return Polygon(landmarks.begin() + first, landmarks.begin() + last + 1);
}

// The integer mean of count points; sums in 64 bits so that landmarks mapped
// far outside the image cannot overflow.
_Point<int> meanOf(const _Point<int>* points, int count) {
    if (count <= 0) return {0, 0};
    std::int64_t sx = 0, sy = 0;
    for (int i = 0; i < count; ++i) {
        sx += points[i].x;
        sy += points[i].y;
    }
    return {static_cast<int>(sx / count), static_cast<int>(sy / count)};
}

// Clamps before the pointer moves, so reads stay inside the points: with size 68, a = 60 and b =
// 80 give first = 60 and a count of 20 cut to 8.
_Point<int> meanOfRange(const _Point<int>* points, int size, int a, int b) {
    const int first = std::clamp(std::min(a, b), 0, size);
    const int count = std::clamp(std::abs(b - a), 0, size - first);
    return meanOf(points + first, count);
}

}  // namespace

FaceRecord::FaceRecord(const FaceLandmarks& points) : landmarks(points) {
    jaw = landmarkRange(landmarks, 0, 16);
    // The arc runs from landmark 16 to landmark 0, so appending the jaw from 0 to 16 continues the
    // outline without a jump. sidesPolygon indexes into this layout and depends on its order and
    // on the 11 arc points.
    faceContour = halfEllipseArc(10, landmarks[0], landmarks[16], 1.25f);
    faceContour.insert(faceContour.end(), jaw.begin(), jaw.end());
    faceRect = boundingRect(landmarks);
    // A faceRect of 200 x 240 gives side = 240, hence eye squares of 24 and a mouth square of 96
    // pixels.
    const float side = static_cast<float>(std::max(faceRect.width, faceRect.height));
    eyeRects = {landmarkSquare(landmarks, 36, 42, 0.1f * side), landmarkSquare(landmarks, 42, 48, 0.1f * side)};
    mouthRect = landmarkSquare(landmarks, 48, 60, 0.4f * side);
    // Eye centres (100, 100) and (200, 120) give atan2(20, 100), about 0.2 radians; subtracting in
    // doubles avoids integer overflow.
    const _Point<int> m1 = meanPoint(landmarks, 36, 42), m2 = meanPoint(landmarks, 42, 48);
    angle = static_cast<float>(std::atan2(static_cast<double>(m2.y) - m1.y, static_cast<double>(m2.x) - m1.x));
}

Polygon FaceRecord::outerLips() const { return landmarkRange(landmarks, 48, 59); }

Polygon FaceRecord::innerLips() const { return landmarkRange(landmarks, 60, 67); }

std::array<Polygon, 2> FaceRecord::eyes() const {
    return {landmarkRange(landmarks, 36, 41), landmarkRange(landmarks, 42, 47)};
}

std::array<Polygon, 2> FaceRecord::eyebrows() const {
    return {landmarkRange(landmarks, 17, 21), landmarkRange(landmarks, 22, 26)};
}

float FaceRecord::jawWidth() const {
    // In doubles: the squares of landmarks mapped far apart overflow integers.
    const double dx = static_cast<double>(landmarks[16].x) - landmarks[0].x;
    const double dy = static_cast<double>(landmarks[16].y) - landmarks[0].y;
    return static_cast<float>(std::sqrt(dx * dx + dy * dy));
}

// Steps t from 0 to pi, cosine moving along a-b and sine across it, so i = 0 lands on b and i = n
// on a, up to truncation. For a = (0, 0), b = (100, 0), n = 10 and ratio 1.25, r is 50 and the
// middle point gets y = -62, cut from -62.5.
std::vector<_Point<int>> halfEllipseArc(int n, _Point<int> a, _Point<int> b, float ratio) {
    const std::size_t count = static_cast<std::size_t>(std::max(n, 0)) + 1;
    // In floats: the ends may lie far apart outside the image.
    const float dx = static_cast<float>(b.x) - static_cast<float>(a.x);
    const float dy = static_cast<float>(b.y) - static_cast<float>(a.y);
    const float len = std::sqrt(dx * dx + dy * dy);
    // Coinciding ends give no direction to bulge in, and no segments no
    // angle step; the arc collapses onto a.
    if (!(len > 0.0f) || n <= 0) return std::vector<_Point<int>>(count, a);
    const float ux = dx / len, uy = dy / len;
    const float cx = (static_cast<float>(a.x) + static_cast<float>(b.x)) * 0.5f;
    const float cy = (static_cast<float>(a.y) + static_cast<float>(b.y)) * 0.5f;
    const float r = len * 0.5f;
    std::vector<_Point<int>> arc;
    arc.reserve(count);
    for (int i = 0; i <= n; ++i) {
        const float t = static_cast<float>(i * std::numbers::pi * (1.0 / n));
        const float along = r * std::cos(t), across = ratio * r * std::sin(t);
        arc.emplace_back(truncated(cx + along * ux + across * uy), truncated(cy + along * uy - across * ux));
    }
    return arc;
}

// A mean of (100, 80) with side = 25 gives half = 12.5 and the rectangle {87, 67, 25, 25}.
_Rect<int> landmarkSquare(const FaceLandmarks& landmarks, int a, int b, float side) {
    const _Point<int> c = meanPoint(landmarks, a, b);
    const float half = side / 2.0f;
    return {truncated(static_cast<float>(c.x) - half), truncated(static_cast<float>(c.y) - half), truncated(side),
            truncated(side)};
}

_Rect<int> boundingRect(const _Point<int>* points, int count) {
    if (count <= 0) return {};
    int x0 = points[0].x, x1 = points[0].x, y0 = points[0].y, y1 = points[0].y;
    for (int i = 1; i < count; ++i) {
        x0 = std::min(x0, points[i].x);
        x1 = std::max(x1, points[i].x);
        y0 = std::min(y0, points[i].y);
        y1 = std::max(y1, points[i].y);
    }
    // Landmarks mapped into a small region may lie far apart; the spans are
    // taken in 64 bits and saturated.
    const auto span = [](int lo, int hi) {
        return static_cast<int>(std::min<std::int64_t>(static_cast<std::int64_t>(hi) - lo, INT32_MAX));
    };
    return {x0, y0, span(x0, x1), span(y0, y1)};
}

_Rect<int> boundingRect(const FaceLandmarks& landmarks) {
    return boundingRect(landmarks.data(), static_cast<int>(landmarks.size()));
}

_Rect<int> boundingRect(const std::vector<_Point<int>>& points) {
    return boundingRect(points.data(), static_cast<int>(points.size()));
}

_Point<int> meanPoint(const FaceLandmarks& landmarks, int a, int b) {
    return meanOfRange(landmarks.data(), static_cast<int>(landmarks.size()), a, b);
}

_Point<int> meanPoint(const std::vector<_Point<int>>& points, int a, int b) {
    return meanOfRange(points.data(), static_cast<int>(points.size()), a, b);
}

void scalePolygon(std::vector<_Point<int>>& points, float s) { scalePolygon(points, s, s); }

// Computes c + s x (p - c) as p x s plus a constant: with c = 10 and s = 1.5, a point at 20 goes
// to 30 - 5 = 25.
void scalePolygon(std::vector<_Point<int>>& points, float sx, float sy) {
    const _Point<int> c = meanOf(points.data(), static_cast<int>(points.size()));
    const float ox = static_cast<float>(c.x) * (1.0f - sx), oy = static_cast<float>(c.y) * (1.0f - sy);
    for (_Point<int>& p : points)
        p = {truncated(static_cast<float>(p.x) * sx + ox), truncated(static_cast<float>(p.y) * sy + oy)};
}

}  // namespace vusk
