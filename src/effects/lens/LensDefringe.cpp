/*
 * Finds steep brightness edges in the picture and pulls the colour of the pixels on them towards
 * that of a calmer pixel nearby. defringeImage first fills two pooled planes, a colour copy and a
 * brightness plane, and fringeGradientMap turns the brightness into a map of edge steepness. The
 * second pass reads neighbours only from the copy and the map and writes one image pixel per step,
 * so rows can run in parallel and no pixel sees a neighbour's new value.
 */
#include "effects/lens/LensDefringe.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "color/ColorConversions.h"
#include "color/FilterHelpers.h"
#include "filters/FilterBuffers.h"
#include "filters/PixelLoops.h"

namespace vusk {

namespace {

constexpr float kBlurRadius = 5.0f;
constexpr float kStrength = 0.2f;
constexpr float kKernelNormaliser = 0.11111111f;  // 1/9
constexpr float kMapGain = 1.0f;
// The descent towards the calmest pixel stops after this many moves.
constexpr int kDescentLimit = 8;
// A gradient of 1/8 or more replaces the colour fully.
constexpr float kWeightFactor = 8.0f;

constexpr int kScharrX[3][3] = {{3, 0, -3}, {10, 0, -10}, {3, 0, -3}};
constexpr int kScharrY[3][3] = {{3, 10, 3}, {0, 0, 0}, {-3, -10, -3}};

// A plane from the pool, handed back however the operation ends.
template <typename P>
struct PoolBuffer {
    explicit PoolBuffer(std::size_t count) : data(allocateFilterBuffer<P>(count)) {}
    ~PoolBuffer() { freeFilterBuffer(data); }
    // Copying is ruled out because two holders would hand the same plane back twice.
    PoolBuffer(const PoolBuffer&) = delete;
    PoolBuffer& operator=(const PoolBuffer&) = delete;
    P* data;
};

PixelRGB<float> clamped(const PixelRGB<float>& p) {
    return {std::clamp(p.r, 0.0f, 1.0f), std::clamp(p.g, 0.0f, 1.0f), std::clamp(p.b, 0.0f, 1.0f)};
}

}  // namespace

// Blurs src into a plane of its own before dst is written, so the two may be the same plane. A
// width or height of zero or less leaves dst untouched.
void fringeGradientMap(const float* src, float* dst, int width, int height, float strength, float gain) {
    if (width <= 0 || height <= 0) return;
    const std::size_t n = static_cast<std::size_t>(width) * height;
    PoolBuffer<float> blurred(n);
    gaussianBlurFloatIpp(blurred.data, src, width, height, kBlurRadius);
    // Strength 0.2 gives 0.35 per tap. Across a straight vertical edge the taps add up to 16 *
    // 0.35 / 9 = 0.62 times the difference between the left and right neighbour.
    const float tap = strength * 0.5f + 0.25f;
    const float* T = blurred.data;
    forEachRow(height, [&](int y) {
        for (int x = 0; x < width; ++x) {
            float gx = 0.0f, gy = 0.0f;
            for (int dy = -1; dy <= 1; ++dy) {
                // At the border the missing neighbour is replaced by the centre row or column: for
                // y = 0, row -1 reads row 0.
                const int yy = y + dy >= 0 && y + dy < height ? y + dy : y;
                for (int dx = -1; dx <= 1; ++dx) {
                    const int xx = x + dx >= 0 && x + dx < width ? x + dx : x;
                    const float t = T[static_cast<std::size_t>(yy) * width + xx] * tap;
                    gx += static_cast<float>(kScharrX[dy + 1][dx + 1]) * t;
                    gy += static_cast<float>(kScharrY[dy + 1][dx + 1]) * t;
                }
            }
            gx *= kKernelNormaliser;
            gy *= kKernelNormaliser;
            dst[static_cast<std::size_t>(y) * width + x] = std::sqrt(gx * gx + gy * gy) * gain;
        }
    });
}

void defringeImage(std::shared_ptr<_ImageData<PixelRGB<float>>> image, const ImageMetadata* metadata) {
    if (!image || image->width() <= 0 || image->height() <= 0) return;
    const int w = image->width(), h = image->height();
    const std::size_t n = static_cast<std::size_t>(w) * h;

    // With a camera profile the values are camera-referred: the fringe test
    // works on white-balanced, perceptually encoded values.
    const bool convert = metadata && metadata->cameraRecord.dcp;
    std::array<float, 3> wb{1.0f, 1.0f, 1.0f};
    if (convert) {
        const float* m = metadata->cameraRecord.cameraMultipliers;
        // The largest multiplier becomes 1, so none raises a value: 2, 1, 1.5 turn into 1, 0.5,
        // 0.75.
        const float largest = std::max({m[0], m[1], m[2]});
        // A multiplier that is not positive would divide by zero on the way back.
        for (int c = 0; c < 3; ++c) wb[c] = largest > 0.0f && m[c] > 0.0f ? m[c] / largest : 1.0f;
    }

    PixelRGB<float>* pixels = image->data();
    PoolBuffer<PixelRGB<float>> copy(n);
    PoolBuffer<float> map(n);
    {
        // In a block of its own, so the brightness plane goes back to the pool before the second
        // pass.
        PoolBuffer<float> brightness(n);
        forEachPixelIndex(w, h, [&](std::int64_t i) {
            PixelRGB<float> p = pixels[i];
            if (convert) p = {linearToSrgb(p.r * wb[0]), linearToSrgb(p.g * wb[1]), linearToSrgb(p.b * wb[2])};
            copy.data[i] = p;
            brightness.data[i] = std::max(p.r, std::max(p.g, p.b));
        });
        fringeGradientMap(brightness.data, map.data, w, h, kStrength, kMapGain);
    }

    const float* B = map.data;
    const PixelRGB<float>* C = copy.data;
    forEachRow(h, [&](int y) {
        for (int x = 0; x < w; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * w + x;
            const float f0 = B[i];
            // Walk downhill on the fringe map to the calmest pixel nearby.
            int px = x, py = y;
            float best = f0;
            // A move goes to the lowest of the nine pixels around the current one, at most one
            // pixel along each axis, so the target lies within 8 pixels. Only a strictly lower
            // value counts: on a flat map the pixel stays its own target.
            for (int move = 0; move < kDescentLimit; ++move) {
                int cx = px, cy = py;
                for (int yy = py - 1; yy <= py + 1; ++yy) {
                    if (yy < 0 || yy >= h) continue;
                    for (int xx = px - 1; xx <= px + 1; ++xx) {
                        if (xx < 0 || xx >= w) continue;
                        const float v = B[static_cast<std::size_t>(yy) * w + xx];
                        if (v < best) {
                            best = v;
                            cx = xx;
                            cy = yy;
                        }
                    }
                }
                if (cx == px && cy == py) break;
                px = cx;
                py = cy;
            }
            const PixelRGB<float> own = C[i];
            // Only the hue step sees limited values; the blend starts from the
            // pixel itself, so highlights above 1 survive where nothing is replaced.
            const PixelRGB<float> target = clamped(C[static_cast<std::size_t>(py) * w + px]);
            const PixelRGB<float> ownLimited = clamped(own);
            float hT, sT, vT, hO, sO, vO;
            rgbToHsv(&hT, &sT, &vT, target.r, target.g, target.b);
            rgbToHsv(&hO, &sO, &vO, ownLimited.r, ownLimited.g, ownLimited.b);
            PixelRGB<float> replaced;
            // Hue comes from the calm pixel, value from the pixel itself: an own colour of (0.4,
            // 0.2, 0.8) with a grey target gets saturation 0 and becomes (0.8, 0.8, 0.8).
            hsvToRgb(&replaced.r, &replaced.g, &replaced.b, hT, std::min(sO, sT), vO);
            // The square keeps gentle slopes almost unchanged: a gradient of 0.0625 gives weight
            // 0.25, one of 0.0125 gives 0.01.
            const float weight = std::clamp((kWeightFactor * f0) * (kWeightFactor * f0), 0.0f, 1.0f);
            PixelRGB<float> out{own.r + (replaced.r - own.r) * weight, own.g + (replaced.g - own.g) * weight,
                                own.b + (replaced.b - own.b) * weight};
            if (convert) {
                // The way back undoes the steps in reverse order: decoding first, then the
                // division by the multipliers.
                out = {srgbToLinear(out.r) / wb[0], srgbToLinear(out.g) / wb[1], srgbToLinear(out.b) / wb[2]};
                // Untouched pixels keep their exact values rather than a round trip.
                if (weight == 0.0f) out = pixels[i];
            }
            pixels[i] = out;
        }
    });
}

}  // namespace vusk
