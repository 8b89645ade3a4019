/*
 * Each operator first reduces the image to a plane (max channel, luma or detail mask) or takes its
 * three channels, smooths that with a guided or fast guided filter, and then combines every pixel
 * with the smoothed value at the same index. Most loops read the source again after the
 * destination has been partly written, which is why the two must not share memory. The shadows
 * pass and the detail overlay also use the destination as working storage between loops, so the
 * loops have to stay in order. Results are clamped only where an operator does so itself; local
 * exposure can return values above 1.
 */
#include "analysis/GuidedBaseTone.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "color/ColorConversions.h"
#include "filters/BoxFilter.h"
#include "filters/ConstantTimeMedian.h"
#include "filters/FilterBuffers.h"
#include "filters/GuidedFilter.h"
#include "filters/PixelLoops.h"

namespace vusk {

namespace {

constexpr float kRadiusPerWidth = 0.0225f;

// The comparison is false for NaN, so NaN becomes 0 here as well as negative values.
inline float positive(float v) { return v > 0.0f ? v : 0.0f; }

// JFIF YCbCr without offsets.
struct YCbCr {
    // Both chroma rows sum to 0, so grey has cb = cr = 0, and changing y alone shifts r, g and b
    // by the same amount.
    float y, cb, cr;
};
inline YCbCr toYCbCr(float r, float g, float b) {
    return {0.299f * r + 0.587f * g + 0.114f * b, 0.5f * b - 0.1687f * r - 0.3313f * g,
            0.5f * r - 0.4187f * g - 0.0813f * b};
}
inline PixelRGB<float> fromYCbCr(const YCbCr& c) {
    return {c.y + 1.402f * c.cr, c.y - 0.34414f * c.cb - 0.71414f * c.cr, c.y + 1.772f * c.cb};
}

// The gain base^((1 - k) base + k - 1): base^(-0.65 a (1 - base)) for k = 1 - 0.65 a.
inline float baseGain(float base, float k) { return std::pow(base, (1.0f - k) * base + k - 1.0f); }

// The cast comes before the product, so large images do not overflow int. A negative size would
// turn into a huge count, so callers must return on empty sizes first.
std::size_t pixelCount(int width, int height) { return static_cast<std::size_t>(width) * height; }

}  // namespace

void computeLuma(const PixelRGB<float>* image, float* out, int width, int height) {
    forEachPixelIndex(width, height, [&](std::int64_t i) { out[i] = luma(image[i]); });
}

void applyLocalExposure(const PixelRGB<float>* src, PixelRGB<float>* dst, int width, int height, float amount,
                        float radiusScale) {
    if (width <= 0 || height <= 0) return;
    const float a = std::fabs(amount);
    const bool darken = amount < 0.0f;
    // The working image is the source, inverted to (2 - c) / 2 when
    // darkening; it is recomputed where needed instead of being stored.
    auto working = [darken](float c) { return darken ? (2.0f - c) * 0.5f : c; };
    std::vector<float> peak(pixelCount(width, height)), base(peak.size());
    forEachPixelIndex(width, height, [&](std::int64_t i) {
        // One gain for all three channels, taken from the brightest one, keeps their ratios and so
        // the colour of the working image.
        peak[i] = std::max({working(src[i].r), working(src[i].g), working(src[i].b)});
    });
    // The last argument rises with the amount, from 0.04 at 0 to 0.10 at 1.
    fastGuidedFilter(peak.data(), base.data(), width, height, static_cast<float>(width) * kRadiusPerWidth * radiusScale,
                     a * 0.06f + 0.04f);
    // Amount 0 gives k = 1, exponent 0 and gain 1. A base of 1 also gives gain 1 for every k, so
    // the brightest regions stay put.
    const float k = 1.0f - a * 0.65f;
    forEachPixelIndex(width, height, [&](std::int64_t i) {
        PixelRGB<float> t{working(src[i].r), working(src[i].g), working(src[i].b)};
        // The exponent is negative below base 1, so a base of 0 would give an infinite gain and 0
        // times infinity is NaN. Such pixels pass unchanged.
        if (peak[i] > kSmallestNormalFloat && base[i] > kSmallestNormalFloat) {
            // With amount 1 and base 0.25, k is 0.35, the exponent 0.65 * 0.25 - 0.65 = -0.4875
            // and the gain about 1.97.
            const float gain = baseGain(base[i], k);
            t = {t.r * gain, t.g * gain, t.b * gain};
        }
        if (!darken) {
            dst[i] = t;
            return;
        }
        // The darkened lightness with the source's chroma.
        float L, A, B, unusedA, unusedB, sourceL;
        // 2 - 2t undoes the inversion, so a gain above 1 darkens: 0.5 becomes 0.75, a gain of 1.1
        // makes it 0.825, and it returns as 0.35.
        rgbToLabD50(&L, &unusedA, &unusedB, 2.0f - 2.0f * t.r, 2.0f - 2.0f * t.g, 2.0f - 2.0f * t.b);
        rgbToLabD50(&sourceL, &A, &B, src[i].r, src[i].g, src[i].b);
        labD50ToRgb(&dst[i].r, &dst[i].g, &dst[i].b, L, A, B);
    });
}

void applyShadowsHighlights(const PixelRGB<float>* src, PixelRGB<float>* dst, int width, int height, float highlights,
                            float shadows, float smoothing, float radiusScale) {
    if (width <= 0 || height <= 0) return;
    const float h = highlights >= 0.0f ? highlights : 2.0f * highlights;
    const float q = smoothing * 1.5f;
    const float radius = static_cast<float>(width) * kRadiusPerWidth * radiusScale;
    std::vector<float> plane(pixelCount(width, height)), base(plane.size());

    // Luma of the inverted, clamped source, times 0.9.
    forEachPixelIndex(width, height, [&](std::int64_t i) {
        plane[i] = ((1.0f - clampUnit(src[i].r)) * 0.299f + (1.0f - clampUnit(src[i].g)) * 0.587f +
                    (1.0f - clampUnit(src[i].b)) * 0.114f) *
                   0.9f;
    });
    // base now belongs to the highlights pass; the next loop reads it while overwriting plane for
    // the second filter call.
    fastGuidedFilter(plane.data(), base.data(), width, height, radius, (q * h + 1.0f) * 0.04f);
    const float k1 = 1.0f - 0.65f * h;
    // Highlights on the inverted image; the part above 1 passes around it.
    // The luma of the result feeds the shadows base.
    forEachPixelIndex(width, height, [&](std::int64_t i) {
        const PixelRGB<float>& s = src[i];
        const PixelRGB<float> excess{s.r > 1.0f ? s.r - 1.0f : 0.0f, s.g > 1.0f ? s.g - 1.0f : 0.0f,
                                     s.b > 1.0f ? s.b - 1.0f : 0.0f};
        PixelRGB<float> inv{1.0f - clampUnit(s.r), 1.0f - clampUnit(s.g), 1.0f - clampUnit(s.b)};
        if (base[i] > kSmallestNormalFloat) {
            const float gain = baseGain(base[i], k1);
            YCbCr c = toYCbCr(inv.r, inv.g, inv.b);
            // The factor equals 1 - y (1 - gain): 1 at y = 0 and the full gain at y = 1. With gain
            // 1.5 and y = 0.4 it is 1.2, so y becomes 0.48. More inverted luma means a darker
            // output.
            c.y = c.y * ((1.0f - c.y) * (1.0f - gain) + gain);
            inv = fromYCbCr(c);
        }
        // A channel of 1.3 enters inverted as 0 with an excess of 0.3; if the pass leaves it at 0,
        // it comes back as 1 + 0.3.
        const PixelRGB<float> out{1.0f - inv.r + excess.r, 1.0f - inv.g + excess.g, 1.0f - inv.b + excess.b};
        dst[i] = out;
        plane[i] = 0.299f * positive(out.r) + 0.587f * positive(out.g) + 0.114f * positive(out.b);
    });
    fastGuidedFilter(plane.data(), base.data(), width, height, radius, (q * shadows + 1.0f) * 0.04f);
    const float k2 = 1.0f - 0.65f * shadows;
    // Shadows, then the source's saturation put back.
    forEachPixelIndex(width, height, [&](std::int64_t i) {
        PixelRGB<float> p{positive(dst[i].r), positive(dst[i].g), positive(dst[i].b)};
        if (base[i] > kSmallestNormalFloat) {
            // This plane was not limited to 1, so the base can exceed it. Capping at 1 gives gain
            // 1, which leaves overbright regions alone instead of reversing the effect.
            const float u = std::min(base[i], 1.0f);
            const float gain = baseGain(u, k2);
            YCbCr c = toYCbCr(p.r, p.g, p.b);
            c.y = c.y * ((1.0f - gain) * c.y + gain);
            p = fromYCbCr(c);
        }
        float hue, saturation, value, sourceHue, sourceSaturation, sourceValue;
        rgbToHsv(&hue, &saturation, &value, positive(p.r), positive(p.g), positive(p.b));
        rgbToHsv(&sourceHue, &sourceSaturation, &sourceValue, positive(src[i].r), positive(src[i].g),
                 positive(src[i].b));
        // Hue and value come from the processed pixel, saturation from the untouched source. The
        // inputs are floored at 0 because the YCbCr round trip can produce negative channels.
        hsvToRgb(&dst[i].r, &dst[i].g, &dst[i].b, hue, sourceSaturation, value);
    });
}

void applyHardLightContrast(const PixelRGB<float>* src, PixelRGB<float>* dst, float amount, float radiusScale,
                            int width, int height) {
    if (width <= 0 || height <= 0) return;
    const bool invert = amount < 0.0f;
    auto working = [invert](float c) { return invert ? 1.0f - clampUnit(c) : clampUnit(c); };
    std::vector<float> L(pixelCount(width, height)), S(L.size());
    forEachPixelIndex(width, height,
                      [&](std::int64_t i) { L[i] = luma(working(src[i].r), working(src[i].g), working(src[i].b)); });
    guidedFilter(L.data(), S.data(), width, height, static_cast<float>(width) * kRadiusPerWidth * radiusScale,
                 0.39999998f);
    forEachPixelIndex(width, height, [&](std::int64_t i) {
        const PixelRGB<float> w{working(src[i].r), working(src[i].g), working(src[i].b)};
        PixelRGB<float> mixed = w;
        // Guards the division below; a pixel with black luma or base keeps its clamped value.
        if (L[i] > kSmallestNormalFloat && S[i] > kSmallestNormalFloat) {
            const float ratio = S[i] / L[i];
            // Where the base equals the luma the ratio is 1 and c blends with itself: at amount 1,
            // 0.25 drops to 0.125 and 0.75 rises to 0.875. A negative amount keeps its sign, so it
            // moves the inverted value away from the hard-light result.
            auto mix = [&](float c) { return c + (hardLightBlend(c, ratio * c) - c) * amount; };
            mixed = {mix(w.r), mix(w.g), mix(w.b)};
        }
        if (invert) mixed = {1.0f - mixed.r, 1.0f - mixed.g, 1.0f - mixed.b};
        // Only the luma change is kept: the clamped source scaled by it.
        const PixelRGB<float> t = invert ? PixelRGB<float>{1.0f - w.r, 1.0f - w.g, 1.0f - w.b} : w;
        // The small term on both sides turns 0 / 0 into 1 for black pixels.
        const float f = (positive(luma(mixed)) + 0.0001f) / (positive(luma(t)) + 0.0001f);
        dst[i] = {t.r * f, t.g * f, t.b * f};
    });
}

void applyMidtoneDetailOverlay(PixelRGB<float>* dst, const PixelRGB<float>* src, int width, int height, float amount,
                               float smoothing, float radiusScale) {
    if (width <= 0 || height <= 0) return;
    // The factor is 1/1024: at width 1024 and radiusScale 1 the two radii below are 50 and 20, at
    // width 2048 they are 100 and 40.
    const float unit = static_cast<float>(width) * 0.0009765625f * radiusScale;
    const float sigma = smoothing * 0.12f;
    {
        FilterBuffer<PixelRGB<float>> smooth(pixelCount(width, height));
        fastGuidedFilter(src, smooth.get(), width, height, unit * 50.0f, sigma);
        // The grey detail goes to dst; the mid-tone mask to the plane.
        std::vector<float> mask(pixelCount(width, height));
        forEachPixelIndex(width, height, [&](std::int64_t i) {
            const float d = clampUnit(luma(src[i]) + 0.5f - luma(smooth.get()[i]));
            // d is 0.5 where the image equals its smoothing, so the mask keeps luma differences up
            // to about 0.265 either way and drops strong edges.
            mask[i] = d >= 0.23529412f && !(d > 0.7647059f) ? 1.0f : 0.0f;
            dst[i] = {d, d, d};
        });
        const float softRadius = std::trunc(unit * 20.0f);
        fastGuidedFilter(mask.data(), mask.data(), width, height, softRadius, sigma);
        forEachPixelIndex(width, height, [&](std::int64_t i) {
            // The filtered mask times amount may leave [0, 1]. Clamping also makes a negative
            // amount act like 0, which returns the source.
            const float m = clampUnit(mask[i] * amount);
            // Must be read before dst[i] is overwritten below, since the detail is stored nowhere
            // else.
            const float d = dst[i].r;
            auto blend = [&](float c) { return c + (overlayBlend(c, d) - c) * m; };
            dst[i] = {blend(src[i].r), blend(src[i].g), blend(src[i].b)};
        });
    }
}

void buildDetailMask(const PixelRGB<float>* image, float* mask, std::uint64_t w, std::uint64_t h, float amount) {
    // Rejects sizes that would not survive the conversion to int; the mask is then left untouched.
    if (w == 0 || h == 0 || w > 0x7FFFFFFF || h > 0x7FFFFFFF) return;
    const int width = static_cast<int>(w), height = static_cast<int>(h);
    {
        FilterBuffer<PixelRGB<float>> smooth(pixelCount(width, height));
        fastGuidedFilter(image, smooth.get(), w, h, amount * 3.8999999f, 1.0f);
        forEachPixelIndex(width, height, [&](std::int64_t i) {
            const PixelRGB<float>& p = image[i];
            const PixelRGB<float>& s = smooth.get()[i];
            const float d = std::max({std::fabs(p.r - s.r), std::fabs(p.g - s.g), std::fabs(p.b - s.b)});
            // The factors multiply to 6, so a difference of 0.1 gives 0.6 and anything from 1/6 up
            // saturates at 1.
            mask[i] = clampUnit(0.2f * d * 30.0f);
        });
    }
    // A negative radius leaves both windows empty, so the maximum is 0.
    const int r = static_cast<int>(amount * 5.0f);
    std::vector<float> tmp(pixelCount(width, height));
    // The square max filter is split into a row pass into tmp and a column pass back into mask, so
    // neither pass reads values it has already replaced.
    forEachRow(height, [&](int y) {
        const float* in = mask + static_cast<std::int64_t>(y) * width;
        float* out = tmp.data() + static_cast<std::int64_t>(y) * width;
        for (int x = 0; x < width; ++x) {
            float m = 0.0f;
            for (int dx = -r; dx <= r; ++dx) m = std::max(m, in[std::clamp(x + dx, 0, width - 1)]);
            out[x] = m;
        }
    });
    forEachRow(height, [&](int y) {
        float* out = mask + static_cast<std::int64_t>(y) * width;
        for (int x = 0; x < width; ++x) {
            float m = 0.0f;
            for (int dy = -r; dy <= r; ++dy)
                m = std::max(m, tmp[static_cast<std::size_t>(std::clamp(y + dy, 0, height - 1)) * width + x]);
            // Doubles the distance from 0.5: 0.25 and below become 0, 0.6 becomes 0.7, and 0.75
            // and above become 1.
            out[x] = clampUnit(2.0f * (m - 0.5f) + 0.5f);
        }
    });
    // tmp is no longer needed as the row result, so it takes the blurred mask before the copy
    // back.
    boxFilter(tmp.data(), mask, width, height, std::max(static_cast<int>(amount * 10.0f), 0));
    std::memcpy(mask, tmp.data(), tmp.size() * sizeof(float));
}

void medianFilterFourChannel(std::uint8_t* dst, const std::uint8_t* src, int width, int height, int radius) {
    // Bytes per tightly packed row. A negative width counts as 0 rather than wrapping to a huge
    // step.
    const std::size_t step = static_cast<std::size_t>(std::max(width, 0)) * 4;
    constantTimeMedianFilter(src, dst, width, height, step, step, radius, 4, 524288);
}

}  // namespace vusk
