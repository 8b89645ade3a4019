#include "effects/denoise/StructureDenoiseEffect.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "effects/EffectChecks.h"
#include "filters/GuidedFilter.h"
#include "filters/PixelLoops.h"
#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"

namespace vusk {

namespace {

constexpr char kAmount[] = "Amount";
constexpr char kRadius[] = "Radius";
constexpr char kProtection[] = "Protection";

// The mapped "Radius" is in units of 23.04 input pixels; the radius does not
// follow the picture's size.
constexpr float kRadiusUnit = 23.04f;
constexpr float kSigma = 0.04f;
// The protection weight's growth, 1.3 - 1 as the single-precision sum gives it.
constexpr float kProtectionGrowth = 0.29999995f;

// 0..1 below the middle of "Amount", 1..4 above it.
float detailGain(float a) {
    if (a > 0.5f) return (a - 0.5f) * 3.0f + (a - 0.5f) * 3.0f + 1.0f;
    return a + a;
}

}  // namespace

float structureDenoiseRadius(const EffectParameters& parameters) {
    return mapParameterValue(parameters, kRadius, 2.67f, 4.76f, 3.62f) * kRadiusUnit;
}

DenoiseStructureEffect::DenoiseStructureEffect() : Effect(effect_id::VUSKDenoiseStructureEffect) {
    setParametersDefault();
}

std::vector<Parameter> DenoiseStructureEffect::defaultParameters() const {
    const auto identity = [](float x) { return x; };
    return {Parameter(kAmount, 0.0f, 100.0f, 50.0f, false, identity),
            Parameter(kRadius, 0.0f, 100.0f, 50.0f, false, identity),
            Parameter(kProtection, 0.0f, 100.0f, 0.0f, false, identity)};
}

bool DenoiseStructureEffect::processImage(EffectCallContext& ctx) {
    if (!hasOutputOfInputSize(ctx)) return false;
    const float a = getParameterValue(parameters(), kAmount) * 0.01f;
    const float radius = structureDenoiseRadius(parameters());
    const float p = mapParameterValue(parameters(), kProtection, 0.0f, 1.0f);
    const int w = ctx.inImage->width();
    const int h = ctx.inImage->height();
    const std::int64_t n = static_cast<std::int64_t>(w) * h;
    if (n <= 0) return true;

    const float g = detailGain(a);
    const float growth = p * kProtectionGrowth + 1.0f;
    // The filtered value b of each channel mixed with its input value o.
    const auto mix = [g, growth, p](float b, float o) {
        const float d = o - b;
        const float s = std::sqrt(std::max(b, 0.0f)) * growth * (1.0f - g) + g;
        const float v = ((s * d - g * d) * p + g * d) + b;
        // A NaN becomes 0 along with every value not above 0.
        return v > 0.0f ? std::min(v, 1.0f) : 0.0f;
    };
    const float* in = &ctx.inImage->data()->r;
    float* out = &ctx.outImage->data()->r;
    const auto uw = static_cast<std::size_t>(w), uh = static_cast<std::size_t>(h);
    // Each filtered row is mixed as the filter hands it over, with the input
    // it has just read for the last time: no copy of the input, even when
    // the output is the input.
    const bool filtered = guidedFilterTakesRadius(uw, uh, radius);
    guidedFilterEmit(ctx.inImage->data(), uw, uh, radius, kSigma, [&](std::int64_t first, float* b, std::int64_t k) {
        for (std::int64_t f = 0; f < k; ++f) out[first + f] = mix(b[f], in[first + f]);
    });
    if (!filtered) {
        // A radius the filter refuses leaves the output as it was: that is
        // what is mixed.
        forEachPixelIndex(w, h, [&](std::int64_t i) {
            for (std::int64_t f = 3 * i; f < 3 * i + 3; ++f) out[f] = mix(out[f], in[f]);
        });
    }
    return true;
}

}  // namespace vusk

VUSK_REGISTER_EFFECT(vusk::DenoiseStructureEffect, vusk::effect_id::VUSKDenoiseStructureEffect)
