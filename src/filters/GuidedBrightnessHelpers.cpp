/*
 * Estimates a factor from the brightest pixels of an image, applies a brightness curve, runs a
 * caller's effect at half size and boosts the detail of a plane. The estimate and the curve are
 * templates behind overloads for the two pixel types. The half-size route turns the effect into a
 * gain per channel and multiplies the full-size image by the enlarged gain, so fine detail still
 * comes from the original pixels. Scratch buffers last for one call.
 */
#include "filters/GuidedBrightnessHelpers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "color/ColorConversions.h"
#include "filters/FilterBuffers.h"
#include "filters/GuidedFilter.h"
#include "filters/PixelLoops.h"
#include "filters/ResizeBilinear.h"
#include "filters/ToneHelpers.h"
#include "frame/Globals.h"

namespace vusk {

namespace {

// Radius of the bright-pixel estimate's filter per unit of scale and width.
constexpr float kBrightPixelRadius = 0.0225f;
constexpr float kBrightPixelSigma = 0.04f;
// 1 / 0.65 in single precision.
constexpr float kBrightPixelSpread = 1.5384616f;
// Keeps the half-resolution gain finite over black.
constexpr float kGainGuard = 1e-4f;

// Scans for the brightest pixel so far, starting from 1, and returns the last factor that was not
// above 1. An image with no channel at 1 or more gives 0.
template <typename P>
float brightPixelFactor(const P* image, int width, int height, float scale) {
    if (width <= 0 || height <= 0) return 0.0f;
    const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    FilterBuffer<float> inverted(n), filtered(n);
    float* a = inverted.get();
    forEachRow(height, [&](int y) {
        const std::int64_t row = static_cast<std::int64_t>(y) * width;
        for (int x = 0; x < width; ++x) {
            const P& p = image[row + x];
            // The smallest channel decides: (1, 0.5, 0.2) gives the largest of 0.5, 0.75 and 0.9,
            // which is 0.9.
            a[row + x] = std::max(std::max((2.0f - p.r) / 2.0f, (2.0f - p.g) / 2.0f), (2.0f - p.b) / 2.0f);
        }
    });
    // The radius follows the image width: scale 1 at 1000 columns gives 22.5.
    fastGuidedFilter(a, filtered.get(), width, height, scale * kBrightPixelRadius * static_cast<float>(width),
                     kBrightPixelSigma);

    float threshold = 1.0f;
    float factor = 0.0f;
    const float* b = filtered.get();
    // Pixels are visited in storage order on one thread, because each is tested against the
    // threshold left by those before it.
    for (std::size_t i = 0; i < n; ++i) {
        const P& p = image[i];
        const float m = std::max(std::max(p.r, p.g), p.b);
        if (!(m >= threshold)) continue;
        const float v = b[i];
        auto spread = [v](float c) {
            // A channel of exactly 1 makes the first logarithm 0 and the result 0; 1.25 with v =
            // 0.375 gives about 0.72.
            return (1.0f - ((std::log(1.0f / (2.0f - c)) / std::log(v) + 1.0f) - v) / (1.0f - v)) * kBrightPixelSpread;
        };
        // Raised even if the factor is rejected below, so a later, dimmer pixel cannot supply one.
        threshold = m;
        // The channel that is largest decides; of equal ones the last rule wins.
        float t = 0.0f;
        if (p.r >= p.g && p.r >= p.b) t = spread(p.r);
        if (p.g >= p.r && p.g >= p.b) t = spread(p.g);
        if (p.b >= p.r && p.b >= p.g) t = spread(p.b);
        if (!(t > 1.0f)) factor = t;
    }
    return factor;
}

// The empty overload lets the curve template serve pixels without alpha.
void setAlpha(PixelRGB<float>&) {}
void setAlpha(PixelARGB<float>& p) { p.a = 1.0f; }

template <typename P>
void brightnessCurveImage(const P* source, P* destination, int width, int height, float k, bool hsl) {
    if (!hsl) {
        forEachRow(height, [&](int y) {
            const std::int64_t row = static_cast<std::int64_t>(y) * width;
            for (int x = 0; x < width; ++x) {
                P p = source[row + x];
                p.r = brightnessCurve(p.r, k);
                p.g = brightnessCurve(p.g, k);
                p.b = brightnessCurve(p.b, k);
                setAlpha(p);
                destination[row + x] = p;
            }
        });
        return;
    }
    // k = 0.5 and k = -0.5 both give p = 0.65; the sign then picks the table built from 1 / p or
    // from p. p stays positive while |k| is below about 1.43.
    const float p = 1.0f - 0.7f * std::fabs(k);
    const std::uint64_t size = defaultLutSize();
    const bool interpolate = defaultLutInterpolate();
    const PowLut darken(p, size, interpolate);
    const PowLut brighten(1.0f / p, size, interpolate);
    const PowLut& table = k >= 0.0f ? brighten : darken;
    forEachRow(height, [&](int y) {
        const std::int64_t row = static_cast<std::int64_t>(y) * width;
        for (int x = 0; x < width; ++x) {
            P px = source[row + x];
            // The part above 1 is set aside and added back after the curve: 1.3 enters the HSL
            // conversion as 1 and regains 0.3 at the end.
            const float xr = std::max(px.r - 1.0f, 0.0f);
            const float xg = std::max(px.g - 1.0f, 0.0f);
            const float xb = std::max(px.b - 1.0f, 0.0f);
            float h, s, l;
            rgbToHsl(&h, &s, &l, px.r - xr, px.g - xg, px.b - xb);
            l = brightnessCurve(l, table);
            hslToRgb(&px.r, &px.g, &px.b, h, s, l);
            px.r += xr;
            px.g += xg;
            px.b += xb;
            setAlpha(px);
            destination[row + x] = px;
        }
    });
}

}  // namespace

float estimateBrightPixelFactor(const PixelARGB<float>* image, int width, int height, float scale) {
    return brightPixelFactor(image, width, height, scale);
}

float estimateBrightPixelFactor(const PixelRGB<float>* image, int width, int height, float scale) {
    return brightPixelFactor(image, width, height, scale);
}

void applyAtHalfResolution(const PixelARGB<float>* image, PixelARGB<float>* output, int width, int height,
                           HalfResolutionCallback callback) {
    // Tested before the size, so an empty callback throws even for an empty image.
    if (!callback) throw std::bad_function_call();
    if (width <= 0 || height <= 0) return;
    const int hw = width / 2;
    // Keeps the aspect, rounding down: 1001 x 501 becomes 500 x 250. The product is taken in 64
    // bits so that it cannot overflow an int.
    const int hh = static_cast<int>(static_cast<std::int64_t>(height) * hw / width);
    // Below two columns (or with too few rows for the aspect) the half image has
    // no pixels to enlarge.
    if (hw <= 0 || hh <= 0) return;

    // Picks one source pixel without averaging. The gain loop must use this same mapping, so that
    // each processed pixel is divided by the very pixel it came from.
    auto sourceIndex = [&](int x, int y) {
        const std::int64_t sx = static_cast<std::int64_t>(width) * x / hw;
        const std::int64_t sy = static_cast<std::int64_t>(height) * y / hh;
        return sy * width + sx;
    };
    FilterBuffer<PixelARGB<float>> half(static_cast<std::size_t>(hw) * static_cast<std::size_t>(hh));
    PixelARGB<float>* s = half.get();
    forEachRow(hh, [&](int y) {
        for (int x = 0; x < hw; ++x) s[static_cast<std::int64_t>(y) * hw + x] = image[sourceIndex(x, y)];
    });
    // The callback gets the same buffer as input and output, so it must be able to work in place.
    callback(s, s, hw, hh);

    // The gain map replaces the processed half image in place.
    forEachRow(hh, [&](int y) {
        for (int x = 0; x < hw; ++x) {
            PixelARGB<float>& q = s[static_cast<std::int64_t>(y) * hw + x];
            const PixelARGB<float>& i = image[sourceIndex(x, y)];
            // A pixel the callback left alone gets gain 1, black included; black raised to 0.1
            // gets 0.1001 / 0.0001 = 1001.
            q.a = (q.a + kGainGuard) / (i.a + kGainGuard);
            q.r = (q.r + kGainGuard) / (i.r + kGainGuard);
            q.g = (q.g + kGainGuard) / (i.g + kGainGuard);
            q.b = (q.b + kGainGuard) / (i.b + kGainGuard);
        }
    });
    FilterBuffer<PixelARGB<float>> gain(resizeBilinearAlloc(s, hw, hh, width, height));
    const PixelARGB<float>* u = gain.get();
    forEachRow(height, [&](int y) {
        const std::int64_t row = static_cast<std::int64_t>(y) * width;
        for (int x = 0; x < width; ++x) {
            const PixelARGB<float>& i = image[row + x];
            const PixelARGB<float>& g = u[row + x];
            // Alpha is scaled by its own gain like the colours. A source value of 0 stays 0
            // however large the gain is.
            output[row + x] = PixelARGB<float>(i.a * g.a, i.r * g.r, i.g * g.g, i.b * g.b);
        }
    });
}

void guidedDetailBoost(float* plane, std::size_t width, std::size_t height, float amount, float radiusFactor,
                       float sigmaFactor) {
    if (width == 0 || height == 0) return;
    const std::size_t n = width * height;
    FilterBuffer<float> base(n);
    float* t = base.get();
    // The filtered copy needs its own buffer, since the loop below still reads the unfiltered
    // plane.
    guidedFilter(plane, t, width, height, 10.0f * radiusFactor, 0.1f * sigmaFactor);
    forEachRow(static_cast<int>(height), [&](int y) {
        const std::size_t row = static_cast<std::size_t>(y) * width;
        // Scales the distance from the smoothed value: 0.8 over a base of 0.6 with amount 0.5
        // becomes 0.9. Amount 0 keeps the plane, up to rounding, and -1 leaves the base alone.
        for (std::size_t x = row; x < row + width; ++x) plane[x] = (amount + 1.0f) * (plane[x] - t[x]) + t[x];
    });
}

void applyBrightnessCurve(const PixelRGB<float>* source, PixelRGB<float>* destination, int width, int height, float k,
                          bool hsl) {
    brightnessCurveImage(source, destination, width, height, k, hsl);
}

// Destination alpha becomes 1 whatever the source held. Each pixel is copied before it is written,
// so destination may be source.
void applyBrightnessCurve(const PixelARGB<float>* source, PixelARGB<float>* destination, int width, int height, float k,
                          bool hsl) {
    brightnessCurveImage(source, destination, width, height, k, hsl);
}

}  // namespace vusk
