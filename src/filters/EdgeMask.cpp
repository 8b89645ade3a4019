#include "filters/EdgeMask.h"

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

}  // namespace

void buildEdgeMask(const float* src, float* dst, std::size_t w, std::size_t h, float amount, float gradientScale) {
    const int width = static_cast<int>(w);
    const int height = static_cast<int>(h);
    if (width <= 0 || height <= 0) return;
    const std::size_t n = w * h;
    {
        FilterBuffer<float> smoothed(n);
        float* tmp = smoothed.get();
        // Should the blur fail (it then only reports), the plane is taken
        // unsmoothed rather than read uninitialised.
        std::memcpy(tmp, src, n * sizeof(float));
        gaussianBlurFloatIpp(tmp, src, width, height, kSmoothingRadius);

        const float k = amount * 0.5f + 0.25f;
        forEachRow(height, [&](int y) {
            int rows[3];
            for (int dy = -1; dy <= 1; ++dy) {
                const int yy = y + dy;
                rows[dy + 1] = yy >= 0 && yy < height ? yy : y;
            }
            float* out = dst + static_cast<std::int64_t>(y) * width;
            for (int x = 0; x < width; ++x) {
                int cols[3];
                for (int dx = -1; dx <= 1; ++dx) {
                    const int xx = x + dx;
                    cols[dx + 1] = xx >= 0 && xx < width ? xx : x;
                }
                float gx = 0.0f, gy = 0.0f;
                for (int j = 0; j < 3; ++j) {
                    const float* row = tmp + static_cast<std::int64_t>(rows[j]) * width;
                    for (int i = 0; i < 3; ++i) gx = gx + (row[cols[i]] * kScharrX[j][i]) * k;
                }
                for (int j = 0; j < 3; ++j) {
                    const float* row = tmp + static_cast<std::int64_t>(rows[j]) * width;
                    for (int i = 0; i < 3; ++i) gy = gy + (row[cols[i]] * kScharrY[j][i]) * k;
                }
                gx = gx * kNinth;
                gy = gy * kNinth;
                out[x] = clampUnit(std::sqrt(gy * gy + gx * gx) * gradientScale);
            }
        });
    }

    const float gain = std::pow(amount, 4.0f) + 1.0f;
    forEachRow(height, [&](int y) {
        float* out = dst + static_cast<std::int64_t>(y) * width;
        for (int x = 0; x < width; ++x) out[x] = clampUnit(analysis::applySCurveGain(out[x], gain, 0.8f, 0.5f));
    });
}

}  // namespace vusk
