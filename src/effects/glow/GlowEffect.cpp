#include "effects/glow/GlowEffect.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "color/FilterHelpers.h"
#include "color/ImageDataResample.h"
#include "color/PixelAdjustments.h"
#include "core/Guard.h"
#include "effects/PixelEffectRun.h"
#include "effects/PreviewScale.h"
#include "effects/glow/LookHelpers.h"
#include "filters/HighlightExcess.h"
#include "filters/PixelLoops.h"
#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"

namespace vusk {

namespace {

// The blur radius as a share of the picture's width at the largest smoothness
// (15/512 of the width per smoothness step).
constexpr float kRadiusPerWidth = 0.029296875f;
constexpr float kMaskLongSide = 512.0f;
// Below this many pixels the reduced blur would turn blocky.
constexpr float kLeastReducedRadius = 7.0f;
constexpr float kThird = 0.33333334f;

}  // namespace

GlowEffect::GlowEffect() : Effect(effect_id::VUSKGlowEffect) { setParametersDefault(); }

std::vector<Parameter> GlowEffect::defaultParameters() const {
    const auto identity = [](float x) { return x; };
    return {Parameter("Amount", 0.0f, 100.0f, 0.0f, false, identity),
            Parameter("Smoothness", -100.0f, 100.0f, 0.0f, false, identity),
            Parameter("Brightness", -100.0f, 100.0f, 0.0f, false, identity),
            Parameter("Warmth", -100.0f, 100.0f, 0.0f, false, identity)};
}

float glowWorkFactor(int radius, int width, int height) {
    const float longer = static_cast<float>(std::max(width, height));
    // No radius means no blur to save: the mask stays at full size.
    if (radius <= 0 || !(longer > 0.0f)) return 1.0f;
    const float f =
        std::max(kLeastReducedRadius / static_cast<float>(radius), std::min(kMaskLongSide, longer) / longer);
    return std::clamp(f, 0.4f, 1.0f);
}

void applyGlow(std::shared_ptr<const ImageDataRGBf> src, std::shared_ptr<ImageDataRGBf> dst, float scale, float amount,
               float smoothness, float threshold, float warmth) {
    const int w = src->width(), h = src->height();
    const int radius = static_cast<int>(smoothness * kRadiusPerWidth * scale * static_cast<float>(w));
    const float f = glowWorkFactor(radius, w, h);
    const _Size<int> maskSize{std::max(1, static_cast<int>(static_cast<float>(w) * f)),
                              std::max(1, static_cast<int>(static_cast<float>(h) * f))};

    // The mask is thresholded straight from src when no reduction is needed.
    std::shared_ptr<const ImageDataRGBf> small = src;
    if (maskSize != src->size()) small = resized(*src, maskSize, {}, true);
    if (!small) {
        VUSK_GUARD("Can't resize image");
        src->copyTo(dst);
        return;
    }
    auto mask = std::make_shared<ImageDataFloat>(maskSize, MASK_DATA);
    const PixelRGB<float>* sp = small->data();
    float* mp = mask->data();
    forEachPixelIndex(maskSize.width, maskSize.height, [&](std::int64_t i) {
        const float m = (sp[i].r + sp[i].g + sp[i].b) * kThird;
        mp[i] = m > threshold ? m : 0.0f;
    });
    small.reset();
    gaussianApproxBlurIpp(mp, mp, maskSize.width, maskSize.height, static_cast<float>(radius) * f);
    if (maskSize != src->size()) {
        mask = resized(*mask, src->size(), {}, true);
        if (!mask) {
            VUSK_GUARD("Can't resize image");
            src->copyTo(dst);
            return;
        }
    }

    const PixelRGB<float>* s = src->data();
    const float* m = mask->data();
    PixelRGB<float>* d = dst->data();
    forEachPixelIndex(w, h, [&](std::int64_t i) {
        const PixelRGB<float> p = s[i];
        const float mi = m[i];
        // A screen of the pixel with the grey mask value, tinted, then faded
        // in by the mask itself and by the amount.
        float r = 1.0f - (1.0f - p.r) * (1.0f - mi);
        float g = 1.0f - (1.0f - p.g) * (1.0f - mi);
        float b = 1.0f - (1.0f - p.b) * (1.0f - mi);
        applyWarmth(&r, &g, &b, warmth);
        r = p.r + (r - p.r) * mi;
        g = p.g + (g - p.g) * mi;
        b = p.b + (b - p.b) * mi;
        d[i] = {p.r + (r - p.r) * amount, p.g + (g - p.g) * amount, p.b + (b - p.b) * amount};
    });
}

bool GlowEffect::processImage(EffectCallContext& ctx) {
    if (perPixelRunSize(ctx) < 0) return false;
    const EffectParameters& p = parameters();
    const float amount = mapParameterValue(p, "Amount", 0.0f, 1.0f);
    const float smoothness = mapParameterValue(p, "Smoothness", 2.0f, 4.0f);
    const float threshold = mapParameterValue(p, "Brightness", 1.0f, 0.0f);
    const float warmth = mapParameterValue(p, "Warmth", -1.0f, 1.0f);
    if (copiedWhenIdle(amount, *ctx.inImage, ctx.outImage)) return true;
    const int w = ctx.inImage->width(), h = ctx.inImage->height();
    // The glow works on [0, 1]; what lies above 1 is put back unchanged. It
    // works in the output, each pixel read before it is written; the excess
    // comes back from the input, or, when the output is the input's storage,
    // from the rows of it kept aside (none for a picture at or below 1).
    PixelRGB<float>* out = ctx.outImage->data();
    const PixelRGB<float>* in = ctx.inImage->data();
    if (in == out) {
        HighlightExcessRows excess;
        excess.split(out, w, h, 1.0f);
        applyGlow(ctx.outImage, ctx.outImage, previewScaleOf(ctx), amount, smoothness, threshold, warmth);
        excess.merge(out, w, h, 1.0f);
        return true;
    }
    std::memcpy(out, in, ctx.inImage->sizeInBytes());
    splitHighlightExcess(out, nullptr, w, h, 1.0f);
    applyGlow(ctx.outImage, ctx.outImage, previewScaleOf(ctx), amount, smoothness, threshold, warmth);
    mergeHighlightExcessOf(out, in, w, h, 1.0f);
    return true;
}

}  // namespace vusk

VUSK_REGISTER_EFFECT(vusk::GlowEffect, vusk::effect_id::VUSKGlowEffect)
