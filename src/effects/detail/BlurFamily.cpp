/*
 * Gives the blur effects their source scale and their strength mix.
 */
#include "effects/detail/BlurFamily.h"

#include "filters/PixelLoops.h"
#include "io/Image.h"

namespace vusk {

float sourceToRegionScale(const EffectCallContext& ctx) {
    if (!ctx.image || ctx.rect.width <= 0) return 1.0f;
    const int sourceWidth = ctx.image->size().width;
    if (sourceWidth <= 0) return 1.0f;
    // A source 4000 wide shown through a region 1000 wide gives 4.
    return static_cast<float>(sourceWidth) / static_cast<float>(ctx.rect.width);
}

void mixWithInput(const PixelRGB<float>* in, PixelRGB<float>* out, int width, int height, float amount) {
    forEachPixelIndex(width, height, [&](std::int64_t i) {
        PixelRGB<float>& o = out[i];
        const PixelRGB<float>& p = in[i];
        // With out 0.8, in 0.4 and amount 0.5 the channel becomes 0.6.
        o.r = (o.r - p.r) * amount + p.r;
        o.g = (o.g - p.g) * amount + p.g;
        o.b = (o.b - p.b) * amount + p.b;
    });
}

}  // namespace vusk
