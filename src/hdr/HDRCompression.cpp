/*
 * Compresses the tonal range of an image in place, each stage reading what the one before it left
 * in the pixel buffer. The tone passes smooth the luminance, turn it into a gain and rebuild each
 * pixel through setPixelLuminance; a detail pass then pushes pixels away from a smoothed copy.
 * When a weight plane is given, one pass before the detail step and one after it steer brightness
 * by that plane. Scratch planes belong to each stage, and no state is kept between calls.
 */
#include "hdr/HDRCompression.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "color/Curve.h"
#include "filters/GaussianApprox.h"
#include "filters/GuidedFilter.h"
#include "filters/GuidedTone.h"
#include "filters/PixelLoops.h"
#include "hdr/HDRMath.h"

namespace vusk {

namespace {

constexpr float kGainExponent = 0.18525f;
constexpr float kKnee = 0.85f;
constexpr float kEpsilon = 1.5259022e-5f;
constexpr float kChromaGuard = 0.9f;
constexpr float kPassStep = 0.16666667f;
constexpr float kToneSigma = 0.1156f;
constexpr float kLumaOffset = 0.0001f;
constexpr float kSmallestNormal = 1.1754944e-38f;
constexpr float kBrightMaskRadius = 100.0f;
constexpr float kSaturationShare = 0.36f;
constexpr float kDetailRadius = 20.878727f;
constexpr float kDetailSigma = 0.04f;
constexpr float kDetailGain = 2.0f;
constexpr float kBrighteningShare = 0.3f;

// t is not limited to [0, 1]: hdrDetailPass calls this with 2 to go past b.
inline float lerp(float a, float b, float t) { return (b - a) * t + a; }

inline PixelRGB<float> nonNegative(const PixelRGB<float>& p) {
    return {hdr::positiveOrZero(p.r), hdr::positiveOrZero(p.g), hdr::positiveOrZero(p.b)};
}

}  // namespace

void hdrTonePasses(PixelRGB<float>* image, int width, int height, float radiusControl, float scale, int passes) {
    const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    const float slope = radiusControl >= 0.0f ? 0.0242f : 0.0338f;
    // With radiusControl -50 and scale 1 this is (3.12 + 1.69) * 23.04, about 110.8, and s0 is
    // 0.75, so the radius runs from about 83.1 in pass 0 to 110.8 in pass 6.
    const float base = (3.12f - slope * radiusControl) * scale * 2.0f * 11.52f;
    const float s0 = 0.5f - 0.005f * radiusControl;
    const grfx::curve_ext_t gain(hdrCompressionGain);
    std::vector<float> luma(n), smooth(n);
    for (int i = 0; i < passes; ++i) {
        // Taken afresh in every pass, because the previous pass rewrote the image.
        forEachPixelIndex(width, height, [&](std::int64_t p) { luma[p] = vusk::luma(image[p]); });
        const float radius = base * (static_cast<float>(i) * kPassStep * (1.0f - s0) + s0);
        fastGuidedFilter(luma.data(), smooth.data(), static_cast<std::size_t>(width), static_cast<std::size_t>(height),
                         radius, kToneSigma);
        forEachPixelIndex(width, height, [&](std::int64_t p) {
            // A smoothed value that is zero, below the normal range or not-a-number leaves the
            // pixel alone; hdrCompressionGain(0) is 0 and would force its luminance target to 0.
            if (!(smooth[p] > kSmallestNormal)) return;
            const float target = gain.evaluate(smooth[p]) * (luma[p] + kLumaOffset);
            image[p] = nonNegative(setPixelLuminance(image[p], target));
        });
    }
}

// Pixels brighter than their weight take it as their HSV value; every
// pixel's saturation moves a little toward s * v'.
void hdrFirstWeightPass(PixelRGB<float>* image, const float* weights, int width, int height, float weightInfluence,
                        float scale) {
    const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    std::vector<float> dark(n), blurred(n);
    forEachPixelIndex(width, height, [&](std::int64_t p) {
        // With weightInfluence 1 the threshold is the weight itself, with 0 it is 1 everywhere.
        // The whole mask must exist before the second loop overwrites the image it is measured on.
        const float threshold = lerp(1.0f, weights[p], weightInfluence);
        dark[p] = threshold > hdr::maxChannel(image[p].r, image[p].g, image[p].b) ? 1.0f : 0.0f;
    });
    gaussianApproxBlur(blurred.data(), dark.data(), width, height, static_cast<int>(scale * kBrightMaskRadius));
    forEachPixelIndex(width, height, [&](std::int64_t p) {
        const float m = weights[p];
        float h, s, v;
        rgbToHsvSectors(image[p].r, image[p].g, image[p].b, &h, &s, &v);
        if (!std::isfinite(h) || !std::isfinite(s) || !std::isfinite(v)) return;
        // A blurred mask near 1 keeps the pixel's value, near 0 puts the weight in its place. With
        // m = 0.6, v = 0.9 and blurred = 0.25 the value is 0.675, and a saturation of 0.5 then
        // becomes 0.4415.
        const float value = lerp(m, v, blurred[p]);
        const float saturation = lerp(s, s * value, kSaturationShare);
        hsvSectorsToRgb(h, saturation, value, &image[p].r, &image[p].g, &image[p].b);
    });
}

void hdrDetailPass(PixelRGB<float>* image, int width, int height, float scale) {
    const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    std::vector<PixelRGB<float>> smooth(n);
    fastGuidedFilter(image, smooth.data(), static_cast<std::size_t>(width), static_cast<std::size_t>(height),
                     scale * kDetailRadius, kDetailSigma);
    forEachPixelIndex(width, height, [&](std::int64_t p) {
        const PixelRGB<float>& g = smooth[p];
        // A factor of 2 gives 2 * pixel - smooth: 0.5 over a smooth 0.4 becomes 0.6, while 0.2
        // over 0.5 would be -0.1 and is cut to 0.
        image[p] = nonNegative({lerp(g.r, image[p].r, kDetailGain), lerp(g.g, image[p].g, kDetailGain),
                                lerp(g.b, image[p].b, kDetailGain)});
    });
}

// Only brightens: pixels whose largest channel lies below their weight are
// raised toward it, the more the smaller the weight.
void hdrSecondWeightPass(PixelRGB<float>* image, const float* weights, int width, int height) {
    forEachPixelIndex(width, height, [&](std::int64_t p) {
        const float m = weights[p];
        PixelRGB<float>& px = image[p];
        const float top = std::max(0.0f, hdr::maxChannel(px.r, px.g, px.b));
        const float w = 1.0f - hdr::clamp01(m);
        const float ratio = (m + kLumaOffset) / (top + kLumaOffset);
        for (float* c : {&px.r, &px.g, &px.b}) {
            // With m = 0.5 and top = 0.25 the ratio is about 2 and w is 0.5, so a channel of 0.25
            // rises to about 0.2875. A weight of 1 makes w 0 and changes nothing.
            const float candidate = lerp(*c, lerp(*c, *c * ratio, w), kBrighteningShare);
            *c = hdr::positiveOrZero(candidate > *c ? candidate : *c);
        }
    });
}

// A smoothed luminance of 0.25 gives 0.25^-0.139, a gain of about 1.21; the gain falls to 1 as x
// reaches 1, so bright areas are not lifted.
float hdrCompressionGain(float x) {
    if (x >= 1.0f) return 1.0f;
    const float g = std::pow(x, (x - 1.0f) * kGainExponent);
    return std::isfinite(g) ? g : 0.0f;
}

PixelRGB<float> setPixelLuminance(const PixelRGB<float>& pixel, float target) {
    const float y = luma(pixel);
    const float dr = pixel.r - y, dg = pixel.g - y, db = pixel.b - y;
    // kEpsilon keeps the ratio finite for a black pixel. The clamping affects only the chroma
    // scale; target itself is added unclamped in the result.
    const float k = (std::min(hdr::clamp01(target), kKnee) + kEpsilon) / (std::min(hdr::clamp01(y), kKnee) + kEpsilon);
    const float c = kChromaGuard * std::sqrt((k * dg) * (k * dg) + (k * dr) * (k * dr) + (k * db) * (k * db));
    const float f = hdr::clamp01(c);
    // Only a ratio above 1 is reduced by f, because the min with k cancels the change when
    // darkening. With k = 2 and a chroma length of 0.25, c is 0.45 and z is 1.55 instead of 2.
    const float z = std::min(k + (1.0f - k) * f, k);
    return {target + z * dr, target + z * dg, target + z * db};
}

void HDRCompressionEffect(PixelRGB<float>* image, const float* weights, int width, int height, float radiusControl,
                          float weightInfluence, float scale) {
    if (image == nullptr || width <= 0 || height <= 0) return;
    hdrTonePasses(image, width, height, radiusControl, scale);
    if (weights) hdrFirstWeightPass(image, weights, width, height, weightInfluence, scale);
    hdrDetailPass(image, width, height, scale);
    if (weights) hdrSecondWeightPass(image, weights, width, height);
}

}  // namespace vusk
