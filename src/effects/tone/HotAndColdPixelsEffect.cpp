/*
 * Marks clipped pixels by comparing a weighted luma with two fixed limits and writing either the
 * pixel itself or a flat mark colour. The two flags, set singly or together through
 * setOverlayOption, decide which marks a run may paint; with both off the result is a plain copy.
 */
#include "effects/tone/HotAndColdPixelsEffect.h"

#include "effects/EffectChecks.h"
#include "filters/PixelLoops.h"
#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"

namespace vusk {

namespace {

// Rec. 709 luma in the order the marks were tuned with.
inline float markLuma(const PixelRGB<float>& p) {
    float l = 0.7152f * p.g + 0.2126f * p.r;
    l += 0.0722f * p.b;
    return l;
}

// The limits apply to luma, not to single channels: pure green gives 0.7152 and is not hot, pure
// blue gives 0.0722 and is not cold.
constexpr float kHotLuma = 0.98f;
constexpr float kColdLuma = 0.01f;
const PixelRGB<float> kHotMark{1.0f, 0.0f, 0.0f};
const PixelRGB<float> kColdMark{0.0f, 0.0f, 1.0f};

}  // namespace

HotAndColdPixelsEffect::HotAndColdPixelsEffect() : OverlayEffect(effect_id::VUSKHotAndColdPixelsEffect) {
    setParametersDefault();
}

bool HotAndColdPixelsEffect::processImage(EffectCallContext& ctx) {
    if (!hasOutputOfInputSize(ctx)) return false;
    const PixelRGB<float>* in = ctx.inImage->data();
    PixelRGB<float>* out = ctx.outImage->data();
    const bool hot = showHotPixels_, cold = showColdPixels_;
    forEachPixelIndex(ctx.inImage->width(), ctx.inImage->height(), [&](std::int64_t i) {
        // Taken by value before out[i] is written, which keeps a run in place correct.
        const PixelRGB<float> p = in[i];
        const float l = markLuma(p);
        PixelRGB<float> result = p;
        if (hot && l >= kHotLuma) result = kHotMark;
        // Written as "not greater" so that a NaN luma shows as cold.
        if (cold && !(l > kColdLuma)) result = kColdMark;
        out[i] = result;
    });
    return true;
}

void HotAndColdPixelsEffect::setOverlayOption(int option) {
    // Both flags are set on each call, so a bit left out switches its mark off.
    setShowHotPixels((option & overlay_option::kShowHotPixels) != 0);
    setShowColdPixels((option & overlay_option::kShowColdPixels) != 0);
}

}  // namespace vusk

VUSK_REGISTER_INTERNAL_EFFECT(vusk::HotAndColdPixelsEffect, vusk::effect_id::VUSKHotAndColdPixelsEffect)
