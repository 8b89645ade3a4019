/*
 * Splits an image into an edge-preserving base and a detail layer, then overlays that detail on
 * the image under a smoothed mask. The first pass stores the detail in dst and a 0-or-1 choice in
 * mask; the second reads src and that detail at the same index before overwriting dst, so the mask
 * has to be smoothed between the two.
 */
#include "filters/GuidedMidtoneDetail.h"

#include <cstddef>

#include "filters/FilterBuffers.h"
#include "filters/GuidedFilter.h"
#include "filters/PixelLoops.h"

namespace vusk {

namespace {

// The band of detail luma counted as middle tones: 60/255 .. 195/255.
constexpr float kMidLow = 0.23529412f;
constexpr float kMidHigh = 0.7647059f;

inline float limitToTwo(float v) {
    // The negated test also sends NaN to 0.
    if (!(v > 0.0f)) return 0.0f;
    return v > 2.0f ? 2.0f : v;
}

// A detail value of 0.5 gives s back in both branches, so pixels equal to their base keep their
// value.
inline float overlay(float s, float d) { return s >= 0.5f ? 1.0f - 2.0f * (1.0f - s) * (1.0f - d) : 2.0f * s * d; }

}  // namespace

void guidedMidtoneDetailFilter(PixelRGB<float>* dst, const PixelRGB<float>* src, int width, int height, float amount,
                               float smoothing, float scale) {
    if (width <= 0 || height <= 0) return;
    const std::size_t n = static_cast<std::size_t>(width) * height;
    const float sigma = smoothing * 0.12f;
    // At width 2048 and scale 1, R is 2, which makes the two radii 100 and 40.
    const float R = static_cast<float>(width) * (1.0f / 1024.0f) * scale;

    FilterBuffer<PixelRGB<float>> base(n);
    FilterBuffer<float> mask(n), smoothMask(n);
    fastGuidedFilter(src, base.get(), width, height, R * 50.0f, sigma);

    const PixelRGB<float>* b = base.get();
    float* m = mask.get();
    forEachPixelIndex(width, height, [&](std::int64_t i) {
        const PixelRGB<float> d(clampUnit((src[i].r + 0.5f) - b[i].r), clampUnit((src[i].g + 0.5f) - b[i].g),
                                clampUnit((src[i].b + 0.5f) - b[i].b));
        const float Yd = luma(d);
        m[i] = Yd >= kMidLow && Yd <= kMidHigh ? 1.0f : 0.0f;
        dst[i] = d;
    });

    fastGuidedFilter(m, smoothMask.get(), width, height, R * 20.0f, sigma);

    const float* sm = smoothMask.get();
    forEachPixelIndex(width, height, [&](std::int64_t i) {
        const PixelRGB<float> s = src[i];
        const PixelRGB<float> d = dst[i];
        const float Yd = luma(d);
        const float w = sm[i] * amount;
        auto blend = [&](float sc, float dc) {
            const float greyer = dc + (Yd - dc) * 0.4f;
            // Where w is 0, only the limit to [0, 2] acts on sc.
            return limitToTwo((overlay(sc, greyer) - sc) * w + sc);
        };
        dst[i] = PixelRGB<float>(blend(s.r, d.r), blend(s.g, d.g), blend(s.b, d.b));
    });
}

}  // namespace vusk
