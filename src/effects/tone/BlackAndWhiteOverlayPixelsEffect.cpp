#include "effects/tone/BlackAndWhiteOverlayPixelsEffect.h"

#include "effects/PixelEffectRun.h"
#include "filters/PixelLoops.h"
#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"

namespace vusk {

namespace {

// Written so that a NaN fails both comparisons and shows as clipped (1).
inline float shadowLevel(float c) { return c < 0.01f ? 0.0f : 1.0f; }
inline float highlightLevel(float c) { return c <= 0.99f ? 0.0f : 1.0f; }

}  // namespace

BlackAndWhiteOverlayPixelsEffect::BlackAndWhiteOverlayPixelsEffect()
    : OverlayEffect(effect_id::VUSKBlackAndWhiteOverlayPixelsEffect) {
    setParametersDefault();
}

bool BlackAndWhiteOverlayPixelsEffect::processImage(EffectCallContext& ctx) {
    const std::int64_t n = perPixelRunSize(ctx);
    if (n < 0) return false;
    // Each pixel is read once and then written, so in place is safe.
    const PixelRGB<float>* in = ctx.inImage->data();
    PixelRGB<float>* out = ctx.outImage->data();
    const int w = ctx.inImage->width(), h = ctx.inImage->height();
    if (shadowClipping_) {
        forEachPixelIndex(w, h, [&](std::int64_t i) {
            const PixelRGB<float> p = in[i];
            out[i] = {shadowLevel(p.r), shadowLevel(p.g), shadowLevel(p.b)};
        });
    } else {
        forEachPixelIndex(w, h, [&](std::int64_t i) {
            const PixelRGB<float> p = in[i];
            out[i] = {highlightLevel(p.r), highlightLevel(p.g), highlightLevel(p.b)};
        });
    }
    return true;
}

}  // namespace vusk

// Internal: the clipping map is not an effect a user adds to a layer.
VUSK_REGISTER_INTERNAL_EFFECT(vusk::BlackAndWhiteOverlayPixelsEffect,
                              vusk::effect_id::VUSKBlackAndWhiteOverlayPixelsEffect)
