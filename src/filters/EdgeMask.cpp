#include "filters/EdgeMask.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "color/FilterHelpers.h"
#include "color/SCurve.h"
#include "filters/FilterBuffers.h"
#include "filters/PixelLoops.h"

namespace vusk {

namespace {

// Rows from dy = -1 to +1, columns from dx = -1 to +1.
constexpr float kScharrX[3][3] = {{3.0f, 0.0f, -3.0f}, {10.0f, 0.0f, -10.0f}, {3.0f, 0.0f, -3.0f}};
constexpr float kScharrY[3][3] = {{3.0f, 10.0f, 3.0f}, {0.0f, 0.0f, 0.0f}, {-3.0f, -10.0f, -3.0f}};
constexpr float kNinth = 0.11111111f;
constexpr float kSmoothingRadius = 5.0f;

// Row y of the mask from the smoothed plane: smoothedRow(yy) gives row yy
// of it, for yy from y - 1 to y + 1 inside the plane (the row itself stands
// in beyond its ends).
template <typename SmoothedRow>
void edgeMaskRow(SmoothedRow smoothedRow, float* out, int width, int height, int y, float amount, float gradientScale) {
    const float k = amount * 0.5f + 0.25f;
    const float gain = std::pow(amount, 4.0f) + 1.0f;
    const float* rows[3];
    for (int dy = -1; dy <= 1; ++dy) {
        const int yy = y + dy;
        rows[dy + 1] = smoothedRow(yy >= 0 && yy < height ? yy : y);
    }
    for (int x = 0; x < width; ++x) {
        int cols[3];
        for (int dx = -1; dx <= 1; ++dx) {
            const int xx = x + dx;
            cols[dx + 1] = xx >= 0 && xx < width ? xx : x;
        }
        float gx = 0.0f, gy = 0.0f;
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i) gx = gx + (rows[j][cols[i]] * kScharrX[j][i]) * k;
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i) gy = gy + (rows[j][cols[i]] * kScharrY[j][i]) * k;
        gx = gx * kNinth;
        gy = gy * kNinth;
        const float gradient = clampUnit(std::sqrt(gy * gy + gx * gx) * gradientScale);
        out[x] = clampUnit(analysis::applySCurveGain(gradient, gain, 0.8f, 0.5f));
    }
}

}  // namespace

void buildEdgeMask(const float* src, float* dst, std::size_t w, std::size_t h, float amount, float gradientScale) {
    const int width = static_cast<int>(w);
    const int height = static_cast<int>(h);
    if (width <= 0 || height <= 0) return;
    const std::size_t n = w * h;
    FilterBuffer<float> smoothed(n);
    float* tmp = smoothed.get();
    // Should the blur fail (it then only reports), the plane is taken
    // unsmoothed rather than read uninitialised.
    std::memcpy(tmp, src, n * sizeof(float));
    gaussianBlurFloatIpp(tmp, src, width, height, kSmoothingRadius);
    forEachRow(height, [&](int y) {
        edgeMaskRow([&](int yy) { return tmp + static_cast<std::int64_t>(yy) * width; },
                    dst + static_cast<std::int64_t>(y) * width, width, height, y, amount, gradientScale);
    });
}

void buildEdgeMaskRows(const float* rows, float* dst, float* scratch, std::size_t w, std::size_t h, std::size_t first,
                       std::size_t end, float amount) {
    const int width = static_cast<int>(w);
    const int height = static_cast<int>(h);
    if (width <= 0 || height <= 0 || first >= end) return;
    // The plane's rows held, and the smoothed rows the gradient reads.
    const std::size_t held = first > kEdgeMaskMarginRows ? first - kEdgeMaskMarginRows : 0;
    const std::size_t heldEnd = std::min(h, end + kEdgeMaskMarginRows);
    const std::size_t from = first > 0 ? first - 1 : 0, to = std::min(h, end + 1);
    std::memcpy(scratch, rows + (from - held) * w, (to - from) * w * sizeof(float));
    gaussianBlurFloatRowsIpp(scratch, rows, width, static_cast<int>(heldEnd - held), static_cast<int>(from - held),
                             static_cast<int>(to - from), kSmoothingRadius);
    for (std::size_t y = first; y < end; ++y)
        edgeMaskRow([&](int yy) { return scratch + (static_cast<std::size_t>(yy) - from) * w; }, dst + (y - first) * w,
                    width, height, static_cast<int>(y), amount, kEdgeMaskGradientScale);
}

}  // namespace vusk
