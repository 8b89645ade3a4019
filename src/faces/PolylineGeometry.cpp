/*
 * Float helpers for polylines in pixel coordinates: segments become unit normals, and results
 * return to int through clamped conversions and sums, so an extreme coordinate ends at a limit
 * instead of overflowing.
 */
#include "faces/PolylineGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace vusk {

int truncatedCoordinate(float v) {
    if (std::isnan(v)) return 0;
    // 2147483520 is the largest float below 2^31; a limit of 2147483647 would round up to 2^31,
    // which does not fit an int.
    return static_cast<int>(std::clamp(v, -2147483520.0f, 2147483520.0f));
}

int saturatedSum(int a, std::int64_t b) {
    return static_cast<int>(std::clamp<std::int64_t>(a + b, INT32_MIN, INT32_MAX));
}

Vec2f normalised(Vec2f v) {
    const float len = std::sqrt(v.x * v.x + v.y * v.y);
    if (!(len > 0.0f)) return {};
    return {v.x / len, v.y / len};
}

std::vector<Vec2f> segmentNormals(const Polygon& p) {
    std::vector<Vec2f> normals;
    std::vector<bool> known;
    for (std::size_t i = 0; i + 1 < p.size(); ++i) {
        const Vec2f n = normalised({-(static_cast<float>(p[i + 1].y) - static_cast<float>(p[i].y)),
                                    static_cast<float>(p[i + 1].x) - static_cast<float>(p[i].x)});
        normals.push_back(n);
        known.push_back(n.x != 0.0f || n.y != 0.0f);
    }
    // The forward pass copies the preceding known normal, so only zero-length segments at the
    // start are left for the backward pass.
    for (std::size_t i = 1; i < normals.size(); ++i)
        if (!known[i] && known[i - 1]) {
            normals[i] = normals[i - 1];
            known[i] = true;
        }
    for (std::size_t i = normals.size(); i-- > 1;)
        if (!known[i - 1] && known[i]) {
            normals[i - 1] = normals[i];
            known[i - 1] = true;
        }
    return normals;
}

}  // namespace vusk
