/*
 * Changes tones with a per-pixel factor f taken from a smoothed mask. The public functions fill a
 * mask plane, smooth it with a guided filter, turn the smoothed value into f with maskFactor and
 * apply f to the pixel's luma or to its distance from white. The strength argument reaches only
 * the filter's sigma, while the tone amounts set both sigma and, through w, the exponent behind f.
 * guidedSkinSmooth and guidedHighlightPass end by restoring the saturation of src, so src must
 * still be intact then.
 */
#include "filters/GuidedTone.h"

#include <cmath>
#include <cstddef>
#include <vector>

#include "filters/FilterBuffers.h"
#include "filters/GuidedFilter.h"
#include "filters/PixelLoops.h"

namespace vusk {

namespace {

struct YCbCr {
    float y, cb, cr;
};

// Takes the luma from the caller, which has it already and afterwards replaces y alone, so cb and
// cr carry the colour over unchanged.
inline YCbCr toYCbCr(const PixelRGB<float>& p, float y) {
    return {y, 0.5f * p.b - (0.3313f * p.g + 0.1687f * p.r), (0.5f * p.r - 0.4187f * p.g) - 0.0813f * p.b};
}

inline PixelRGB<float> fromYCbCr(const YCbCr& c) {
    return {c.y + 1.402f * c.cr, c.y - 0.34414f * c.cb - 0.71414f * c.cr, c.y + 1.772f * c.cb};
}

// The mask exponent m^(0.65 a (m - 1)) written with the weight w = 1 - 0.65 a;
// false where m is not a positive normal float and the pixel stays as it is.
inline bool maskFactor(float m, float w, float& f) {
    // The negated comparison also turns NaN away; a mask of 0 would make a negative exponent give
    // infinity.
    if (!(m > kSmallestNormalFloat)) return false;
    // With a = 1, w is 0.35 and a mask of 0.5 gives the exponent -0.325 and f of about 1.25; a
    // mask of 1 or an a of 0 gives f = 1.
    f = std::pow(m, ((1.0f - w) * m + w) - 1.0f);
    return true;
}

// Y' = Y ((1 - f) Y + f): f < 1 bends the luma down toward Y^2, f > 1 lifts it.
inline PixelRGB<float> remapLuma(const PixelRGB<float>& p, float f) {
    const float Y = luma(p);
    YCbCr c = toYCbCr(p, Y);
    // Lumas 0 and 1 stay fixed; Y = 0.5 with f = 1.25 becomes 0.5625.
    c.y = Y * ((1.0f - f) * Y + f);
    return fromYCbCr(c);
}

inline float guidedRadius(int width, float radiusScale) { return static_cast<float>(width) * 0.0225f * radiusScale; }

// Replaces the saturation of every dst pixel by that of the same src pixel.
void restoreSaturation(const PixelRGB<float>* src, PixelRGB<float>* dst, int width, int height) {
    forEachPixelIndex(width, height, [&](std::int64_t i) {
        float h, s, v, h0, s0, v0;
        rgbToHsvSectors(dst[i].r, dst[i].g, dst[i].b, &h, &s, &v);
        rgbToHsvSectors(src[i].r, src[i].g, src[i].b, &h0, &s0, &v0);
        // Hue and value come from dst; a grey src pixel has s0 = 0 and so turns dst grey at its
        // value.
        hsvSectorsToRgb(h, s0, v, &dst[i].r, &dst[i].g, &dst[i].b);
    });
}

}  // namespace

void guidedSkinSmooth(const PixelRGB<float>* src, PixelRGB<float>* dst, int width, int height, float shadows,
                      float highlights, float strength, float radiusScale) {
    if (width <= 0 || height <= 0) return;
    const std::size_t n = static_cast<std::size_t>(width) * height;
    // Negative shadows count double, in the filter's sigma and in the exponent: -0.3 acts as -0.6.
    const float a = shadows >= 0.0f ? shadows : 2.0f * shadows;
    const float t = strength * 1.5f;
    const float radius = guidedRadius(width, radiusScale);
    const float sigma1 = (t * a + 1.0f) * 0.04f;
    const float sigma2 = (t * highlights + 1.0f) * 0.04f;
    const float w1 = 1.0f - 0.65f * a;
    const float w2 = 1.0f - 0.65f * highlights;

    std::vector<float> A(n), B(n);

    // Dark tones: the mask is the luma of the inverted image, scaled by 0.9.
    forEachPixelIndex(width, height, [&](std::int64_t i) {
        // The 0.9 keeps the mask below 1, where f would be 1, so that black areas can change too.
        A[i] = ((1.0f - clampUnit(src[i].r)) * 0.299f + (1.0f - clampUnit(src[i].g)) * 0.587f +
                (1.0f - clampUnit(src[i].b)) * 0.114f) *
               0.9f;
    });
    fastGuidedFilter(A.data(), B.data(), width, height, radius, sigma1);
    forEachPixelIndex(width, height, [&](std::int64_t i) {
        const PixelRGB<float> p = src[i];
        // The inversion works on channels in [0, 1], so the part above 1 is set aside here and
        // added once the inversion is undone.
        auto above = [](float c) { return c > 1.0f ? c - 1.0f : 0.0f; };
        PixelRGB<float> q(1.0f - clampUnit(p.r), 1.0f - clampUnit(p.g), 1.0f - clampUnit(p.b));
        float f;
        if (maskFactor(B[i], w1, f)) {
            const float Yq = luma(q);
            YCbCr c = toYCbCr(q, Yq);
            // Unlike remapLuma, this curve acts most at Yq = 1, which is black in the image: Yq =
            // 0.8 with f = 0.8 becomes 0.672, lifting the image's luma from 0.2 to 0.328.
            c.y = Yq * ((1.0f - Yq) * (1.0f - f) + f);
            q = fromYCbCr(c);
        }
        dst[i] = PixelRGB<float>((1.0f - q.r) + above(p.r), (1.0f - q.g) + above(p.g), (1.0f - q.b) + above(p.b));
    });

    // The remaining tones, on the result.
    forEachPixelIndex(width, height, [&](std::int64_t i) {
        A[i] = 0.299f * clampUnit(dst[i].r) + 0.587f * clampUnit(dst[i].g) + 0.114f * clampUnit(dst[i].b);
    });
    fastGuidedFilter(A.data(), B.data(), width, height, radius, sigma2);
    forEachPixelIndex(width, height, [&](std::int64_t i) {
        float f;
        if (maskFactor(B[i], w2, f)) dst[i] = remapLuma(dst[i], f);
    });

    restoreSaturation(src, dst, width, height);
}

void guidedShadowLift(const PixelRGB<float>* src, PixelRGB<float>* dst, int width, int height, float amount,
                      float strength, float radiusScale, float white) {
    if (width <= 0 || height <= 0) return;
    const std::size_t n = static_cast<std::size_t>(width) * height;
    FilterBuffer<float> A(n), B(n);
    float* mask = A.get();
    const float inverseWhite = 1.0f / white;
    forEachPixelIndex(width, height, [&](std::int64_t i) {
        const float r = clampUnit((white - src[i].r) * inverseWhite);
        const float g = clampUnit((white - src[i].g) * inverseWhite);
        const float b = clampUnit((white - src[i].b) * inverseWhite);
        // The largest inverted channel follows the darkest channel: with white 1, (0.9, 0.2, 0.5)
        // gives 0.8.
        mask[i] = std::fmax(r, std::fmax(g, b));
    });
    guidedFilter(mask, B.get(), width, height, guidedRadius(width, radiusScale),
                 (std::fabs(amount) * (strength * 1.5f) + 1.0f) * 0.04f);
    const float w = 1.0f - 0.65f * amount;
    const float* smooth = B.get();
    forEachPixelIndex(width, height, [&](std::int64_t i) {
        const PixelRGB<float> p = src[i];
        float f;
        if (!maskFactor(smooth[i], w, f)) {
            dst[i] = p;
            return;
        }
        const float mx = std::fmax(p.r, std::fmax(p.g, p.b));
        // One k scales the distance of all three channels to white. With white 1, a maximum of 0.5
        // and f = 0.8, k is 0.95 and a channel of 0.5 rises to 0.525; f = 1 gives k = 1.
        const float k = (white - mx * mx) * (1.0f - f) + f;
        dst[i] = PixelRGB<float>(white - (white - p.r) * k, white - (white - p.g) * k, white - (white - p.b) * k);
    });
}

void guidedHighlightPass(const PixelRGB<float>* src, PixelRGB<float>* dst, int width, int height, float amount,
                         float strength, float radiusScale) {
    if (width <= 0 || height <= 0) return;
    const std::size_t n = static_cast<std::size_t>(width) * height;
    FilterBuffer<float> A(n), B(n);
    float* mask = A.get();
    forEachPixelIndex(width, height, [&](std::int64_t i) { mask[i] = luma(src[i]); });
    guidedFilter(mask, B.get(), width, height, guidedRadius(width, radiusScale),
                 (strength * 1.5f * amount + 1.0f) * 0.04f);
    const float w = 1.0f - 0.65f * amount;
    const float* smooth = B.get();
    forEachPixelIndex(width, height, [&](std::int64_t i) {
        float f;
        dst[i] = maskFactor(smooth[i], w, f) ? remapLuma(src[i], f) : src[i];
    });
    restoreSaturation(src, dst, width, height);
}

}  // namespace vusk
