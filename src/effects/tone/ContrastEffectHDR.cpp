/*
 * Applies a power curve to each channel while carrying whatever lies outside 0..1 through
 * unchanged. processImage turns the slider into one exponent, builds a power table for it on each
 * run, and contrastChannel reads that table for every pixel.
 */
#include "effects/tone/ContrastEffectHDR.h"

#include <cmath>

#include "core/PowLut.h"
#include "effects/EffectChecks.h"
#include "filters/PixelLoops.h"
#include "frame/EffectIds.h"
#include "frame/Globals.h"
#include "processing/EffectFactory.h"

namespace vusk {

namespace {

constexpr char kContrast[] = "Contrast";

// The power curve about 0.5 on the in-range part of v; the part below 0 and
// above 1 passes unchanged, and 0, 0.5 and 1 stay fixed.
inline float contrastChannel(const PowLut& pow, float v) {
    const float excess = v > 1.0f ? v - 1.0f : (v < 0.0f ? v : 0.0f);
    const float b = v - excess;
    const float d = 2.0f * b;
    // The upper half mirrors the lower, which keeps the table's argument in 0..1. With exponent
    // 1.85, 0.25 gives about 0.139 and 0.75 about 0.861; 1.4 splits into 1 and 0.4 and comes back
    // as 1.4.
    return b >= 0.5f ? excess - pow.pow(2.0f - d) * 0.5f + 1.0f : pow.pow(d) * 0.5f + excess;
}

}  // namespace

ContrastEffectHDR::ContrastEffectHDR() : Effect(effect_id::VUSKContrastEffectHDR) { setParametersDefault(); }

std::vector<Parameter> ContrastEffectHDR::defaultParameters() const {
    return {Parameter(kContrast, -100.0f, 100.0f, 0.0f, false, [](float x) { return x; })};
}

bool ContrastEffectHDR::processImage(EffectCallContext& ctx) {
    if (!hasOutputOfInputSize(ctx)) return false;
    const float c = mapParameterValue(parameters(), kContrast, -0.85f, 0.85f, 0.0f);
    // Opposite slider values give reciprocal exponents, 1.85 and about 0.54 at the ends, so their
    // curves undo each other apart from table precision. At c = 0 the exponent is 1.
    const float e = c > 0.0f ? 1.0f + std::fabs(c) : 1.0f / (1.0f + std::fabs(c));
    const PowLut pow(e, defaultLutSize(), defaultLutInterpolate());
    const PixelRGB<float>* src = ctx.inImage->data();
    PixelRGB<float>* dst = ctx.outImage->data();
    forEachPixelIndex(ctx.inImage->width(), ctx.inImage->height(), [&](std::int64_t i) {
        const PixelRGB<float> p = src[i];
        dst[i] = {contrastChannel(pow, p.r), contrastChannel(pow, p.g), contrastChannel(pow, p.b)};
    });
    return true;
}

}  // namespace vusk

VUSK_REGISTER_EFFECT(vusk::ContrastEffectHDR, vusk::effect_id::VUSKContrastEffectHDR)
