// The shadows lift of the grid equalisation: a gamma gain on the guided-
// filtered luma, applied in YCbCr, keeping each pixel's HSV saturation.
#include <cmath>
#include <iostream>
#include <vector>

#include "filters/DynamicContrastEngine.h"
#include "filters/GuidedFilter.h"
#include "filters/GuidedTone.h"
#include "filters/PixelLoops.h"
#include "filters/RatioMaps.h"

namespace vusk {

void dynamicContrastShadowsCorrection(const PixelRGB<float>* src, PixelRGB<float>* dst, int width, int height,
                                      float gamma, float sigmaScale, float widthScale) {
    if (width <= 0 || height <= 0) return;
    const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    std::vector<float> lumaPlane(n), smooth(n);
    forEachPixelIndex(width, height, [&](std::int64_t k) { lumaPlane[static_cast<std::size_t>(k)] = luma(src[k]); });
    // 2.25 % of the whole image's width, in pixels of this image.
    guidedFilter(lumaPlane.data(), smooth.data(), static_cast<std::size_t>(width), static_cast<std::size_t>(height),
                 static_cast<float>(width) * 0.0225f * widthScale, sigmaScale * 0.06f * gamma + 0.04f);
    const float k0 = 1.0f - gamma * 0.65f;
    forEachPixelIndex(width, height, [&](std::int64_t k) {
        const PixelRGB<float> p = src[k];
        const float m = smooth[static_cast<std::size_t>(k)];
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
        dst[k] = o;
    });
}

void liftDynamicContrastShadows(const std::shared_ptr<ImageDataRGBf>& image, float gamma, float widthScale,
                                int verbose) {
    if (verbose >= 2) std::cout << "Correcting shadows by gamma value: " << gamma << '\n';
    // The lift works on [0, 1]; what lies above goes aside and comes back.
    const std::shared_ptr<ImageDataRGBf> excess = splitHighlightExcess(image, 1.0f);
    dynamicContrastShadowsCorrection(image->data(), image->data(), image->width(), image->height(), gamma, 1.0f,
                                     widthScale);
    mergeHighlightExcess(image, excess, 1.0f);
}

}  // namespace vusk
