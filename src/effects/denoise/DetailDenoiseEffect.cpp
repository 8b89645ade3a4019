#include "effects/denoise/DetailDenoiseEffect.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/MemoryManager.h"
#include "effects/EffectChecks.h"
#include "effects/PreviewScale.h"
#include "filters/EdgeMask.h"
#include "filters/GuidedFilter.h"
#include "filters/PixelLoops.h"
#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"

namespace vusk {

namespace {

constexpr char kAmount[] = "Amount";
constexpr char kProtection[] = "Protection";
constexpr char kMasking[] = "Masking";

// The base's radius per pixel of picture width: 1/1524, widened by 1.1.
constexpr float kRadiusPerWidth = 1.0f / 1524.0f;
constexpr float kRadiusWidening = 1.1f;
constexpr float kSigma = 0.05f;
// Keeps the luma ratio finite for black pixels.
constexpr float kLumaFloor = 0.0001f;

}  // namespace

float detailDenoiseRadius(int width, float ratio) {
    return static_cast<float>(width) * ratio * kRadiusPerWidth * kRadiusWidening;
}

DenoiseDetailsEffect::DenoiseDetailsEffect() : Effect(effect_id::VUSKDenoiseDetailsEffect) { setParametersDefault(); }

std::vector<Parameter> DenoiseDetailsEffect::defaultParameters() const {
    const auto identity = [](float x) { return x; };
    return {Parameter(kAmount, -100.0f, 100.0f, 0.0f, false, identity),
            Parameter(kProtection, 0.0f, 100.0f, 0.0f, false, identity),
            Parameter(kMasking, 0.0f, 100.0f, 35.0f, false, identity)};
}

std::uint64_t DenoiseDetailsEffect::firstPoolBlockBytes(_Size<int> size) const {
    if (size.width <= 0 || size.height <= 0) return 0;
    return static_cast<std::uint64_t>(size.width) * static_cast<std::uint64_t>(size.height) * sizeof(float);
}

bool DenoiseDetailsEffect::processImage(EffectCallContext& ctx) {
    if (!hasOutputOfInputSize(ctx)) return false;
    const float a = mapParameterValue(parameters(), kAmount, 0.0f, 4.0f, 1.0f);
    const float p = mapParameterValue(parameters(), kProtection, 0.0f, 1.0f, 0.0f);
    const float m = mapParameterValue(parameters(), kMasking, 0.0f, 1.0f, 0.35f);
    const float ratio = previewScaleOf(ctx);
    const int w = ctx.inImage->width();
    const int h = ctx.inImage->height();
    const std::int64_t n = static_cast<std::int64_t>(w) * h;
    if (n <= 0) return true;
    const auto un = static_cast<std::uint64_t>(n);

    // Only the luma and the edge mask are held: the base comes row by row
    // out of the filter, and each output pixel is made from its input pixel
    // as the base reaches it, so the output may be the input.
    PoolBlock lumaBlock(un * sizeof(float));
    PoolBlock maskBlock(un * sizeof(float));
    float* l = lumaBlock.as<float>();
    float* mask = maskBlock.as<float>();
    const PixelRGB<float>* in = ctx.inImage->data();
    PixelRGB<float>* out = ctx.outImage->data();

    forEachPixelIndex(w, h, [&](std::int64_t i) { l[i] = luma(in[i]); });
    const auto uw = static_cast<std::size_t>(w);
    const auto uh = static_cast<std::size_t>(h);
    buildEdgeMask(l, mask, uw, uh, 1.0f - m);

    const auto apply = [&](std::int64_t i, float gi) {
        const float li = l[i];
        const float y = std::max(0.0f, ((li - gi) * a + gi - li) * mask[i] + li);
        const float l0 = li >= 0.0f ? li : 0.0f;
        const float q = (y + kLumaFloor) / (l0 + kLumaFloor);
        const float gain = q + std::sqrt(l0) * p * (1.0f - q);
        const PixelRGB<float> c = in[i];
        out[i] = {gain * c.r, gain * c.g, gain * c.b};
    };
    const float radius = detailDenoiseRadius(w, ratio);
    const bool filtered = guidedFilterTakesRadius(uw, uh, radius);
    guidedFilterEmit(l, uw, uh, radius, kSigma, [&](std::int64_t first, float* g, std::int64_t k) {
        for (std::int64_t f = 0; f < k; ++f) apply(first + f, g[f]);
    });
    // A radius the filter refuses (a guard message) leaves the luma as its
    // own base.
    if (!filtered) forEachPixelIndex(w, h, [&](std::int64_t i) { apply(i, l[i]); });
    return true;
}

}  // namespace vusk

VUSK_REGISTER_EFFECT(vusk::DenoiseDetailsEffect, vusk::effect_id::VUSKDenoiseDetailsEffect)
