/*
 * Copies the pixels above the threshold to a scratch image, blurs them with three box passes, then
 * recolours the result and screens it over the source. The passes alternate between dst and the
 * scratch image, so the finished blur lands in dst, where the last loop replaces it pixel by
 * pixel. That loop reads src again, so src must still be intact after the blur.
 */
#include "filters/GlowPass.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <cstddef>

#include "color/PixelAdjustments.h"
#include "filters/BoxFilter.h"
#include "filters/FilterBuffers.h"

namespace vusk {

namespace {

inline float screenOver(float glow, float base, float opacity) {
    // Glow 0.5 over base 0.5 screens to 0.75; opacity 0.5 goes half way there, to 0.625.
    return ((1.0f - (1.0f - glow) * (1.0f - base)) - base) * opacity + base;
}

}  // namespace

void glowPass(const PixelRGB<float>* src, PixelRGB<float>* dst, int width, int height, float size, float opacity,
              float scale, float threshold, float warmth, float saturation) {
    if (width <= 0 || height <= 0) return;
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    PixelRGB<float>* tmp = allocateFilterBuffer<PixelRGB<float>>(count);

    // The test is on the channel sum, hence the factor 3; a pixel that passes keeps its full
    // value.
    const float limit = threshold * 3.0f;
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count), [&](const tbb::blocked_range<std::size_t>& range) {
        for (std::size_t i = range.begin(); i != range.end(); ++i) {
            const PixelRGB<float>& s = src[i];
            // A NaN sum fails the comparison and contributes no light.
            tmp[i] = (s.g + s.r) + s.b > limit ? s : PixelRGB<float>(0.0f, 0.0f, 0.0f);
        }
    });

    // With scale and size 1, a width of 1920 gives 16.875, cut to 16.
    int radius = static_cast<int>(scale * 0.0087890625f * size * static_cast<float>(width));
    if (radius <= 0) radius = 1;
    boxFilter(dst, tmp, width, height, radius);
    boxFilter(tmp, dst, width, height, radius);
    boxFilter(dst, tmp, width, height, radius);
    freeFilterBuffer(tmp);

    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count), [&](const tbb::blocked_range<std::size_t>& range) {
        for (std::size_t i = range.begin(); i != range.end(); ++i) {
            const PixelRGB<float>& s = src[i];
            PixelRGB<float> g = dst[i];
            const float y = 0.299f * g.r + 0.587f * g.g + 0.114f * g.b;
            // Saturation 0 zeroes both chroma terms, leaving a grey glow before warmth.
            const float cb = (g.b - y) * 0.565f * saturation;
            const float cr = (g.r - y) * 0.713f * saturation;
            g = {y + 1.403f * cr, y - 0.344f * cb - 0.714f * cr, y + 1.77f * cb};
            applyWarmth(&g.r, &g.g, &g.b, warmth);
            dst[i] = {screenOver(g.r, s.r, opacity), screenOver(g.g, s.g, opacity), screenOver(g.b, s.b, opacity)};
        }
    });
}

}  // namespace vusk
