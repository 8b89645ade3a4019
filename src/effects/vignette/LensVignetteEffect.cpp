/*
 * Blends every pixel with an S-curve gain of itself, by a weight that is zero at the picture's
 * centre and grows as a power of the distance from it. Amount sets the gain and Midpoint the
 * power. processImage turns both into constants first, then walks the rows and maps each input
 * pixel back to its place in the source picture before measuring its distance.
 */
#include "effects/vignette/LensVignetteEffect.h"

#include <cmath>

#include "color/SCurve.h"
#include "effects/EffectChecks.h"
#include "effects/blur/SourceGeometry.h"
#include "filters/PixelLoops.h"
#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"

namespace vusk {

namespace {

constexpr char kAmount[] = "Amount";
constexpr char kMidpoint[] = "Midpoint";
constexpr float kCurveScale = 0.9f;
constexpr float kCurvePivot = 0.5f;

}  // namespace

LensVignetteEffect::LensVignetteEffect() : Effect(effect_id::VUSKLensVignetteEffect) { setParametersDefault(); }

std::vector<Parameter> LensVignetteEffect::defaultParameters() const {
    const auto identity = [](float x) { return x; };
    return {Parameter(kAmount, -100.0f, 100.0f, 0.0f, false, identity),
            Parameter(kMidpoint, -100.0f, 100.0f, 0.0f, false, identity)};
}

bool LensVignetteEffect::processImage(EffectCallContext& ctx) {
    if (!hasOutputOfInputSize(ctx)) return false;
    const float gain = mapParameterValue(parameters(), kAmount, 0.75f, 1.3f, 1.0f);
    const float m = mapParameterValue(parameters(), kMidpoint, 0.0f, 1.0f, 0.5f);
    const int wi = ctx.inImage->width();
    const int hi = ctx.inImage->height();
    if (wi <= 0 || hi <= 0) return true;
    const SourceGeometry source = sourceGeometryOf(ctx);
    // Source pixels per input pixel: a region 6000 wide rendered 1500 wide gives 4, so column 10
    // stands for source column rect.x + 40.
    const float sx = static_cast<float>(source.rect.width) / static_cast<float>(wi);
    const float sy = static_cast<float>(source.rect.height) / static_cast<float>(hi);
    const float cx = static_cast<float>(source.width / 2);
    const float cy = static_cast<float>(source.height / 2);
    // Not the half-diagonal: sqrt(cx^2 + cx cy), which equals it only for a
    // square picture, so a landscape picture's corners never reach 1.
    const float k = 1.0f / std::sqrt((cx + cy) * cx);
    // The power runs from 2 to 6.5, and a higher one leaves more of the middle unchanged: at
    // distance 0.5 the weight is 0.25 for power 2 and about 0.05 for 4.25.
    const float e = m * 4.5f + 0.5f + 1.5f;
    const float rx = static_cast<float>(source.rect.x);
    const float ry = static_cast<float>(source.rect.y);
    const PixelRGB<float>* src = ctx.inImage->data();
    PixelRGB<float>* dst = ctx.outImage->data();
    forEachRow(hi, [&](int y) {
        const float py = static_cast<float>(y) * sy + ry;
        const float dy = (cy - py) * k;
        const std::int64_t row = static_cast<std::int64_t>(y) * wi;
        for (int x = 0; x < wi; ++x) {
            const float px = static_cast<float>(x) * sx + rx;
            const float dx = (cx - px) * k;
            float d = std::sqrt(dx * dx + dy * dy);
            // NaN (a picture one pixel wide) counts as the centre.
            if (!(d > 0.0f)) d = 0.0f;
            // A portrait picture's corners arrive above 1: 4000 x 6000 gives about 3606 / 3162 =
            // 1.14. Without the cap the weight would pass 1 and push the colour beyond the curve's
            // own result.
            if (d > 1.0f) d = 1.0f;
            const float w = std::pow(d, e);
            const PixelRGB<float> p = src[row + x];
            const auto pull = [&](float c) { return (applySCurveGain(c, gain, kCurveScale, kCurvePivot) - c) * w + c; };
            dst[row + x] = {pull(p.r), pull(p.g), pull(p.b)};
        }
    });
    return true;
}

}  // namespace vusk

VUSK_REGISTER_EFFECT(vusk::LensVignetteEffect, vusk::effect_id::VUSKLensVignetteEffect)
