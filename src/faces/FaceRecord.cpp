#include "faces/FaceRecord.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace vusk {

namespace {

// Truncation toward zero, saturated for points far outside any image.
int truncated(float v) {
    return static_cast<int>(std::clamp(v, -2147483520.0f, 2147483520.0f));
}

}  // namespace

FaceRecord::FaceRecord(const FaceLandmarks& points) : landmarks(points) {
    jaw.assign(landmarks.begin(), landmarks.begin() + 17);
    faceContour = halfEllipseArc(10, landmarks[0], landmarks[16], 1.25f);
    faceContour.insert(faceContour.end(), jaw.begin(), jaw.end());
    faceRect = boundingRect(landmarks.data(), static_cast<int>(landmarks.size()));
}

std::vector<_Point<int>> halfEllipseArc(int n, _Point<int> a, _Point<int> b, float ratio) {
    // In floats: the ends may lie far apart outside the image.
    const float dx = static_cast<float>(b.x) - static_cast<float>(a.x);
    const float dy = static_cast<float>(b.y) - static_cast<float>(a.y);
    const float len = std::sqrt(dx * dx + dy * dy);
    // Coinciding ends give no direction to bulge in; the arc collapses there.
    if (!(len > 0.0f)) return std::vector<_Point<int>>(static_cast<std::size_t>(std::max(n, 0) + 1), a);
    const float ux = dx / len, uy = dy / len;
    const float cx = (static_cast<float>(a.x) + static_cast<float>(b.x)) * 0.5f;
    const float cy = (static_cast<float>(a.y) + static_cast<float>(b.y)) * 0.5f;
    const float r = len * 0.5f;
    std::vector<_Point<int>> arc;
    arc.reserve(static_cast<std::size_t>(n + 1));
    for (int i = 0; i <= n; ++i) {
        const float t = static_cast<float>(i * std::numbers::pi * (1.0 / n));
        const float along = r * std::cos(t), across = ratio * r * std::sin(t);
        arc.emplace_back(truncated(cx + along * ux + across * uy), truncated(cy + along * uy - across * ux));
    }
    return arc;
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

}  // namespace vusk
