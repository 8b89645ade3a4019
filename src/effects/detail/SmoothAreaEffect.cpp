#include "effects/detail/SmoothAreaEffect.h"

#include <algorithm>

#include "analysis/SmoothAreas.h"
#include "core/MemoryManager.h"
#include "effects/EffectChecks.h"
#include "filters/BoxFilter.h"
#include "filters/GuidedFilter.h"
#include "filters/PixelLoops.h"
#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"

namespace vusk {

namespace {

constexpr char kArea[] = "Area";
constexpr char kStrength[] = "Strength";
// The guided filter's radius and sigma per unit of strength.
constexpr float kRadiusPerStrength = 21.196802f;
constexpr float kSigmaPerStrength = 0.020799998f;
// Share of the removed detail that the smoothed copy keeps, so it does not look painted.
constexpr float kDetailKept = 0.3f;
// The mask's softening and the detector's smallest region and largest hole.
constexpr int kMaskRadius = 10;
constexpr int kMinRegion = 2000;
constexpr int kMaxHole = 2000;
constexpr float kToleranceScale = 0.001f;

float identity(float x) { return x; }

}  // namespace

SmoothAreaEffect::SmoothAreaEffect() : Effect(effect_id::VUSKSmoothAreaEffect) { setParametersDefault(); }

std::vector<Parameter> SmoothAreaEffect::defaultParameters() const {
    return {Parameter(kArea, 0.0f, 100.0f, 0.0f, false, identity),
            Parameter(kStrength, 0.0f, 100.0f, 50.0f, false, identity)};
}

bool SmoothAreaEffect::processImage(EffectCallContext& ctx) {
    if (!hasOutputOfInputSize(ctx)) return false;
    const int width = ctx.inImage->width(), height = ctx.inImage->height();
    const std::int64_t n = static_cast<std::int64_t>(width) * height;
    if (n == 0) return true;
    const float area = mapParameterValue(parameters(), kArea, 0.0f, 1.0f);
    const float strength = mapParameterValue(parameters(), kStrength, 0.1f, 3.0f, 1.0f);

    const std::uint64_t rgbBytes = static_cast<std::uint64_t>(n) * sizeof(PixelRGB<float>);
    const std::uint64_t argbBytes = static_cast<std::uint64_t>(n) * sizeof(PixelARGB<float>);
    const PoolBlock inputBlock(rgbBytes), smoothBlock(rgbBytes), meanBlock(argbBytes), maskBlock(argbBytes);
    PixelRGB<float>* input = inputBlock.as<PixelRGB<float>>();
    PixelRGB<float>* guided = smoothBlock.as<PixelRGB<float>>();
    PixelARGB<float>* mean = meanBlock.as<PixelARGB<float>>();
    // First {1, guided} for the detector's blurred copy, then {mask, smoothed}.
    PixelARGB<float>* work = maskBlock.as<PixelARGB<float>>();
    PixelRGB<float>* out = ctx.outImage->data();

    std::copy(ctx.inImage->data(), ctx.inImage->data() + n, input);
    fastGuidedFilter(input, guided, static_cast<std::size_t>(width), static_cast<std::size_t>(height),
                     strength * kRadiusPerStrength, strength * kSigmaPerStrength);
    forEachPixelIndex(width, height, [&](std::int64_t i) {
        const PixelRGB<float> a = input[i], b = guided[i];
        out[i] = {clampUnit((a.r - b.r) * kDetailKept + b.r), clampUnit((a.g - b.g) * kDetailKept + b.g),
                  clampUnit((a.b - b.b) * kDetailKept + b.b)};
        work[i] = {1.0f, b.r, b.g, b.b};
    });
    boxFilter(mean, work, width, height, kMaskRadius);
    forEachPixelIndex(width, height, [&](std::int64_t i) { work[i] = {1.0f, out[i].r, out[i].g, out[i].b}; });
    detectSmoothAreas(mean, work, width, height, area * kToleranceScale, kMinRegion, kMaxHole);
    boxFilter(mean, work, width, height, kMaskRadius);
    forEachPixelIndex(width, height, [&](std::int64_t i) {
        const PixelRGB<float> a = input[i], s = out[i];
        const float m = mean[i].a;
        out[i] = {(s.r - a.r) * m + a.r, (s.g - a.g) * m + a.g, (s.b - a.b) * m + a.b};
    });
    return true;
}

}  // namespace vusk

VUSK_REGISTER_EFFECT(vusk::SmoothAreaEffect, vusk::effect_id::VUSKSmoothAreaEffect)
