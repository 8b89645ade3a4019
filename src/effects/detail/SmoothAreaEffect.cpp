#include "effects/detail/SmoothAreaEffect.h"

#include <algorithm>
#include <memory>
#include <optional>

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
    PixelRGB<float>* out = ctx.outImage->data();
    // The last blend reads the input after out is written: a pass in place
    // keeps a copy of it.
    std::optional<PoolBlock> inputCopy;
    const PixelRGB<float>* input = ctx.inImage->data();
    if (input == out) {
        inputCopy.emplace(rgbBytes);
        std::copy(input, input + n, inputCopy->as<PixelRGB<float>>());
        input = inputCopy->as<PixelRGB<float>>();
    }
    // The detector reads only the lumas of a blurred copy: the copy goes
    // once they are taken, before the detector's own planes are made.
    const std::uint64_t planeBytes = static_cast<std::uint64_t>(n) * sizeof(float);
    auto meanBlock = std::make_unique<PoolBlock>(rgbBytes);
    PixelRGB<float>* mean = meanBlock->as<PixelRGB<float>>();

    // The smoothed copy is made in out: the detail blend reads each pixel of
    // it once, just before writing it.
    fastGuidedFilter(input, out, static_cast<std::size_t>(width), static_cast<std::size_t>(height),
                     strength * kRadiusPerStrength, strength * kSigmaPerStrength);
    // A stop is seen between the passes over the picture.
    ctx.throwIfStopRequested();
    boxFilter(mean, out, width, height, kMaskRadius);
    ctx.throwIfStopRequested();
    forEachPixelIndex(width, height, [&](std::int64_t i) {
        const PixelRGB<float> a = input[i], b = out[i];
        out[i] = {clampUnit((a.r - b.r) * kDetailKept + b.r), clampUnit((a.g - b.g) * kDetailKept + b.g),
                  clampUnit((a.b - b.b) * kDetailKept + b.b)};
    });
    ctx.throwIfStopRequested();
    const PoolBlock lumaBlock(planeBytes);
    smoothAreaLumas(mean, lumaBlock.as<float>(), width, height);
    meanBlock.reset();
    const PoolBlock maskBlock(planeBytes);
    float* mask = maskBlock.as<float>();
    detectSmoothAreasOfLumas(lumaBlock.as<float>(), mask, width, height, area * kToleranceScale, kMinRegion, kMaxHole);
    ctx.throwIfStopRequested();
    // The softened mask in the lumas' plane, which the detector is done with.
    float* softMask = lumaBlock.as<float>();
    boxFilter(softMask, mask, width, height, kMaskRadius);
    forEachPixelIndex(width, height, [&](std::int64_t i) {
        const PixelRGB<float> a = input[i], s = out[i];
        const float m = softMask[i];
        out[i] = {(s.r - a.r) * m + a.r, (s.g - a.g) * m + a.g, (s.b - a.b) * m + a.b};
    });
    return true;
}

}  // namespace vusk

VUSK_REGISTER_EFFECT(vusk::SmoothAreaEffect, vusk::effect_id::VUSKSmoothAreaEffect)
