/*
 * Boosts fine detail by sharpening luma against a Gaussian blur and mixing the result in by an
 * edge mask. processImage maps the three sliders, derives the blur radius from the region's scale
 * and the input's width, builds the mask from the input's luma, and blurs into the output image,
 * which the final loop then reads and overwrites pixel by pixel. The mask therefore has to be
 * ready, and the input still unblurred, when that loop starts.
 */
#include "effects/detail/ApplyDetailsDevelopEffect.h"

#include <algorithm>

#include "color/FilterHelpers.h"
#include "core/MemoryManager.h"
#include "effects/EffectChecks.h"
#include "filters/EdgeMask.h"
#include "filters/PixelLoops.h"
#include "frame/EffectIds.h"
#include "io/Image.h"
#include "processing/EffectFactory.h"

namespace vusk {

namespace {

constexpr char kAmount[] = "Amount";
constexpr char kRadius[] = "Radius";
constexpr char kMasking[] = "Masking";
// The blur radius is given for pictures up to this wide.
constexpr int kReferenceWidth = 1024;

float identity(float x) { return x; }

// Rendered pixels per pixel of the region; 1 without a source picture or
// without a region width, which would make it infinite.
float regionScale(const EffectCallContext& ctx) {
    if (!ctx.image || ctx.rect.width <= 0) return 1.0f;
    const float scale = static_cast<float>(ctx.image->size().width) / static_cast<float>(ctx.rect.width);
    return scale > 0.0f ? scale : 1.0f;
}

}  // namespace

// With scale 1 and radius 0.6, a width of 2048 gives 0.6 x 2048 / 1024 = 1.2, while 800 divides by
// itself and leaves 0.6. The width must not be 0; processImage has returned by then for an empty
// image.
float applyDetailsBlurRadius(float scale, float radius, int width) {
    return scale * radius * static_cast<float>(width) / static_cast<float>(std::min(width, kReferenceWidth));
}

ApplyDetailsDevelopEffect::ApplyDetailsDevelopEffect() : Effect(effect_id::VUSKApplyDetailsDEVELOPEffect) {
    setParametersDefault();
}

std::vector<Parameter> ApplyDetailsDevelopEffect::defaultParameters() const {
    return {Parameter(kAmount, 0.0f, 100.0f, 0.0f, false, identity),
            Parameter(kRadius, 0.0f, 100.0f, 50.0f, false, identity),
            Parameter(kMasking, 0.0f, 100.0f, 35.0f, false, identity)};
}

bool ApplyDetailsDevelopEffect::processImage(EffectCallContext& ctx) {
    if (!hasOutputOfInputSize(ctx)) return false;
    const int w = ctx.inImage->width(), h = ctx.inImage->height();
    const std::int64_t n = static_cast<std::int64_t>(w) * h;
    if (n == 0) return true;
    const float amount = mapParameterValue(parameters(), kAmount, 0.0f, 1.0f, 0.5f);
    const float radius = mapParameterValue(parameters(), kRadius, 0.5f, 1.5f, 0.6f);
    const float masking = mapParameterValue(parameters(), kMasking, 0.0f, 1.0f, 0.35f);
    const float blurRadius = applyDetailsBlurRadius(regionScale(ctx), radius, w);

    const PixelRGB<float>* in = ctx.inImage->data();
    PixelRGB<float>* out = ctx.outImage->data();
    const PoolBlock maskBlock(static_cast<std::uint64_t>(n) * sizeof(float));
    float* mask = maskBlock.as<float>();
    {
        // The luma plane serves the mask alone, so its block ends with this scope, before the blur
        // runs.
        const PoolBlock lumaBlock(static_cast<std::uint64_t>(n) * sizeof(float));
        float* luma = lumaBlock.as<float>();
        forEachPixelIndex(w, h,
                          [&](std::int64_t i) { luma[i] = 0.587f * in[i].g + 0.299f * in[i].r + 0.114f * in[i].b; });
        // Masking goes in inverted: a mapped value of 0.35 arrives as 0.65.
        buildEdgeMask(luma, mask, static_cast<std::size_t>(w), static_cast<std::size_t>(h), 1.0f - masking,
                      kEdgeMaskGradientScale);
    }
    gaussianBlurRgbIpp(out, in, w, h, blurRadius);
    // out[i] holds the blurred pixel until the last statement replaces it, so it is copied first
    // and no third image is needed.
    forEachPixelIndex(w, h, [&](std::int64_t i) {
        const PixelRGB<float> s = in[i], b = out[i];
        const float e = mask[i];
        const float yb = 0.299f * b.r + 0.587f * b.g + 0.114f * b.b;
        const float ys = 0.299f * s.r + 0.587f * s.g + 0.114f * s.b;
        // With ys 0.5, yb 0.4 and amount 1 the difference doubles and y becomes 0.6; amount 0
        // gives ys back.
        const float y = (ys - yb) * (amount + 1.0f) + yb;
        const float cb = 0.5f * s.b - (0.3313f * s.g + 0.1687f * s.r);
        const float cr = 0.5f * s.r - 0.4187f * s.g - 0.0813f * s.b;
        const PixelRGB<float> boosted(y + 1.402f * cr, y - 0.34414f * cb - 0.71414f * cr, y + 1.772f * cb);
        // A mask of 0 returns the input pixel and 1 the boosted one. Nothing is clamped here, so
        // values may leave 0..1.
        out[i] = {s.r + (boosted.r - s.r) * e, s.g + (boosted.g - s.g) * e, s.b + (boosted.b - s.b) * e};
    });
    return true;
}

}  // namespace vusk

VUSK_REGISTER_EFFECT(vusk::ApplyDetailsDevelopEffect, vusk::effect_id::VUSKApplyDetailsDEVELOPEffect)
