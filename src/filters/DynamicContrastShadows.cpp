// The shadows lift of the grid equalisation: a gamma gain on the guided-
// filtered luma, applied in YCbCr, keeping each pixel's HSV saturation.
#include <algorithm>
#include <cmath>
#include <iostream>

#include "filters/DynamicContrastEngine.h"
#include "filters/DynamicContrastRows.h"
#include "filters/BoxFilter.h"
#include "filters/FilterBuffers.h"
#include "filters/GuidedFilter.h"
#include "filters/GuidedFilterDetail.h"
#include "filters/GuidedTone.h"
#include "filters/HighlightExcess.h"
#include "filters/PixelLoops.h"

namespace vusk {

namespace {

// The radius of the lift's smoothing: 2.25 % of the whole image's width, in
// pixels of an image of width.
float liftRadius(int width, float widthScale) { return static_cast<float>(width) * 0.0225f * widthScale; }

// The lift of src into dst by the luma in lumaPlane, smoothed into smooth.
// With keepExcess each source pixel is lifted as clamped
// to [0, 1] and what lay above 1 is added back to the result: the split,
// lift and merge of a picture that goes above 1, in one pass and without a
// plane to hold the excess.
// smooth may be lumaPlane; scratch, when given, holds the guided filter's
// temporaries (2 width height floats).
void liftByLuma(const PixelRGB<float>* src, PixelRGB<float>* dst, const float* lumaPlane, float* smooth, int width,
                int height, float gamma, float sigmaScale, float widthScale, bool keepExcess,
                float* scratch = nullptr) {
    const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    const float radius = liftRadius(width, widthScale);
    // A radius the filter refuses leaves its output as it was: no smoothed
    // luma, so nothing is lifted.
    if (guided_detail::boxRadius(radius) > mostBoxRadius(width, height)) std::fill_n(smooth, n, 0.0f);
    const float eps = sigmaScale * 0.06f * gamma + 0.04f;
    if (scratch != nullptr)
        guidedFilter(lumaPlane, smooth, static_cast<std::size_t>(width), static_cast<std::size_t>(height), radius, eps,
                     scratch);
    else
        guidedFilter(lumaPlane, smooth, static_cast<std::size_t>(width), static_cast<std::size_t>(height), radius, eps);
    const float k0 = 1.0f - gamma * 0.65f;
    const auto liftPixel = [&](std::int64_t k) {
        const PixelRGB<float> unsplit = src[k];
        const PixelRGB<float> p = keepExcess ? clampValue(unsplit) : unsplit;
        const float m = smooth[k];
        PixelRGB<float> q = p;
        if (m > kSmallestNormalFloat) {
            // m^(-0.65 gamma (1 - m)): at least 1 in the shadows, 1 at m = 1.
            const float e = powf(m, (1.0f - k0) * m + k0 - 1.0f);
            const float y = luma(p);
            const float cr = 0.5f * p.r - 0.4187f * p.g - 0.0813f * p.b;
            const float cb = 0.5f * p.b - (0.3313f * p.g + 0.1687f * p.r);
            const float y2 = y * ((1.0f - e) * y + e);
            q = {cr * 1.402f + y2, (y2 - cb * 0.34414f) - cr * 0.71414f, cb * 1.772f + y2};
        }
        // Hue and value of the lifted colour, saturation of the original one.
        float h1, s1, v1, h2, s2, v2;
        rgbToHsvSectors(p.r, p.g, p.b, &h1, &s1, &v1);
        rgbToHsvSectors(q.r, q.g, q.b, &h2, &s2, &v2);
        PixelRGB<float> o;
        hsvSectorsToRgb(h2, s1, v2, &o.r, &o.g, &o.b);
        if (keepExcess)
            o = {o.r + highlightExcessOf(unsplit.r), o.g + highlightExcessOf(unsplit.g),
                 o.b + highlightExcessOf(unsplit.b)};
        dst[k] = o;
    };
    if (!keepExcess || !dynamic_contrast_rows::lanesEnabled()) {
        forEachPixelIndex(width, height, liftPixel);
        return;
    }
    // Eight pixels a step; a group the lanes leave (a hue they cannot take)
    // goes pixel by pixel.
    forEachPixelRun(width, height, [&](std::int64_t begin, std::int64_t end) {
        while (begin < end) {
            begin += dynamic_contrast_rows::liftAvx2(src + begin, dst + begin, smooth + begin, end - begin, k0);
            for (const std::int64_t stop = std::min(end, begin + 8); begin < stop; ++begin) liftPixel(begin);
        }
    });
}

}  // namespace

float dynamicContrastLiftGamma(const DynamicContrastSettings& settings, float amount) {
    return settings.shadowsCorrectionAmount * amount;
}

std::uint64_t dynamicContrastSmoothingBytes(int width, int height, float radius) {
    if (width <= 0 || height <= 0) return 0;
    const auto w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
    return static_cast<std::uint64_t>(w * h + guidedFilterScratchFloats(w, h, radius)) * sizeof(float);
}

std::uint64_t dynamicContrastLiftBlockBytes(int width, int height, float widthScale) {
    return dynamicContrastSmoothingBytes(width, height, liftRadius(width, widthScale));
}

void dynamicContrastShadowsCorrection(const PixelRGB<float>* src, PixelRGB<float>* dst, int width, int height,
                                      float gamma, float sigmaScale, float widthScale) {
    if (width <= 0 || height <= 0) return;
    const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    FilterBuffer<float> lumaPlane(n), smooth(n);
    float* l = lumaPlane.get();
    forEachPixelIndex(width, height, [&](std::int64_t k) { l[k] = luma(src[k]); });
    liftByLuma(src, dst, l, smooth.get(), width, height, gamma, sigmaScale, widthScale, false);
}

void liftDynamicContrastShadowsByLuma(PixelRGB<float>* image, float* clampedLuma, float* scratch, int width, int height,
                                      float gamma, float widthScale, int verbose) {
    if (verbose >= 2) std::cout << "Correcting shadows by gamma value: " << gamma << '\n';
    if (width <= 0 || height <= 0) return;
    liftByLuma(image, image, clampedLuma, clampedLuma, width, height, gamma, 1.0f, widthScale, true, scratch);
}

void liftDynamicContrastShadows(const std::shared_ptr<ImageDataRGBf>& image, float gamma, float widthScale,
                                int verbose) {
    const int width = image->width(), height = image->height();
    if (width <= 0 || height <= 0) {
        if (verbose >= 2) std::cout << "Correcting shadows by gamma value: " << gamma << '\n';
        return;
    }
    // The lift works on [0, 1]; what lies above is added back to its result.
    const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    FilterBuffer<float> lumaPlane(n);
    float* l = lumaPlane.get();
    const PixelRGB<float>* p = image->data();
    forEachPixelIndex(width, height, [&](std::int64_t k) { l[k] = luma(clampValue(p[k])); });
    liftDynamicContrastShadowsByLuma(image->data(), l, nullptr, width, height, gamma, widthScale, verbose);
}

}  // namespace vusk
