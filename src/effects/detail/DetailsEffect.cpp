#include "effects/detail/DetailsEffect.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "core/MemoryManager.h"
#include "effects/EffectChecks.h"
#include "filters/EdgeMask.h"
#include "filters/HighlightExcess.h"
#include "filters/PixelLoops.h"
#include "filters/SmoothingPyramid.h"
#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"

namespace vusk {

namespace {

constexpr char kSmall[] = "Overall_Small_Detail";
constexpr char kMedium[] = "Overall_Medium_Detail";
constexpr char kLarge[] = "Overall_Large_Detail";
constexpr char kProtection[] = "HighlightsProtection";
constexpr char kMasking[] = "Masking";
// Band sizes follow the whole picture: one unit per 1524 pixels of its width.
constexpr float kUnitPerPixel = 0.000656168f;
constexpr float kRangeSigma = 0.1f;
constexpr float kEdgeMaskAmount = 0.245f;
// A band weight of 0.25 is neutral: the pass multiplies every weight by 4.
constexpr float kNeutral = 0.25f;
// Keeps the luma ratios finite on black pixels; the float nearest 1/65535.
constexpr float kLumaFloor = 1.5259022e-5f;

}  // namespace

float detailsMaskWeight(float e, float k) { return k >= 0.0f ? e * (1.0f - k) : e + (e - 1.0f) * k; }

DetailsPlanes computeDetailsPlanes(const _ImageData<PixelRGB<float>>& developed, float W,
                                   const ImageProcessingStatus* status) {
    const int w = developed.width(), h = developed.height();
    const auto n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    const float sigmaS[4] = {1.0f, 0.21f * W, 0.425f * W, 1.25f * W};
    const float sigmaR[4] = {1.0f, kRangeSigma, kRangeSigma, kRangeSigma};
    float* stack[4] = {nullptr, nullptr, nullptr, nullptr};
    DetailsPlanes planes;
    try {
        // The edge-aware levels: a coarse grid whatever the image size, so the
        // bands keep their share of the picture.
        buildSmoothingPyramid(reinterpret_cast<const float*>(developed.data()), stack, sigmaS, sigmaR, 4, w, h, true, 3,
                              status);
        for (std::size_t i = 0; i < 4; ++i) {
            planes.levels[i] = std::make_shared<_ImageData<float>>(developed.size(), MASK_DATA);
            std::copy_n(stack[i], n, planes.levels[i]->data());
        }
    } catch (...) {
        for (float* level : stack) freePoolPlane(level);
        throw;
    }
    for (float* level : stack) freePoolPlane(level);
    throwIfCanceled(status);
    planes.edgeMask = std::make_shared<_ImageData<float>>(developed.size(), MASK_DATA);
    buildEdgeMask(planes.levels[0]->data(), planes.edgeMask->data(), static_cast<std::size_t>(w),
                  static_cast<std::size_t>(h), kEdgeMaskAmount);
    return planes;
}

DetailsEffect::DetailsEffect() : CachedDetailEffect(effect_id::VUSKDetailsEffect) { setParametersDefault(); }

std::vector<Parameter> DetailsEffect::defaultParameters() const {
    const auto identity = [](float x) { return x; };
    return {Parameter(kSmall, -100.0f, 100.0f, 0.0f, false, identity),
            Parameter(kMedium, -100.0f, 100.0f, 0.0f, false, identity),
            Parameter(kLarge, -100.0f, 100.0f, 0.0f, false, identity),
            Parameter(kProtection, 0.0f, 100.0f, 0.0f, false, identity),
            Parameter(kMasking, 0.0f, 100.0f, 50.0f, false, identity)};
}

bool DetailsEffect::processImage(EffectCallContext& ctx) {
    if (!hasOutputOfInputSize(ctx)) return false;
    const float s = mapParameterValue(parameters(), kSmall, 0.0f, 1.0f, kNeutral);
    const float m = mapParameterValue(parameters(), kMedium, 0.0f, 1.0f, kNeutral);
    const float l = mapParameterValue(parameters(), kLarge, 0.0f, 1.0f, kNeutral);
    const float p = mapParameterValue(parameters(), kProtection, 0.0f, 1.0f, 0.5f);
    const float k = mapParameterValue(parameters(), kMasking, -1.0f, 0.6f, -0.9f);
    const float sP = s + (kNeutral - s) * p, mP = m + (kNeutral - m) * p, lP = l + (kNeutral - l) * p;

    const int w = ctx.inImage->width(), h = ctx.inImage->height();
    const float W = static_cast<float>(w) * regionScale(ctx) * kUnitPerPixel;
    ConstImageRGBf developed = developedOrInput(ctx, _ctx.get());
    // The pass clamps the output before it reads the developed image, which
    // therefore must not be the output's buffer.
    if (developed->data() == ctx.outImage->data()) developed = developed->copy();

    const std::shared_ptr<ImageProcessingStatus> status = ctx.cancelStatus();
    const DetailsPlanes planes = resultFor(
        regionKeyOf(ctx), [developed, W, status] { return computeDetailsPlanes(*developed, W, status.get()); });
    ctx.throwIfStopRequested();

    // The pass works on the input clamped to [0, 1]; what lay above 1 is
    // added back at the end, what lay below 0 is dropped.
    // Beside the input the pass reads it clamped and adds the excess back as
    // it writes; in place the excess is kept aside first.
    const auto n = static_cast<std::size_t>(ctx.inImage->area());
    PixelRGB<float>* out = ctx.outImage->data();
    const PixelRGB<float>* source = ctx.inImage->data();
    std::optional<PoolBlock> excessBlock;
    if (out == source) {
        excessBlock.emplace(n * sizeof(PixelRGB<float>));
        splitHighlightExcess(out, excessBlock->as<PixelRGB<float>>(), w, h, 1.0f);
    }
    const PixelRGB<float>* excess = excessBlock ? excessBlock->as<PixelRGB<float>>() : nullptr;
    auto above = [](float v) { return v > 1.0f ? v - 1.0f : 0.0f; };

    const float* L0 = planes.levels[0]->data();
    const float* L1 = planes.levels[1]->data();
    const float* L2 = planes.levels[2]->data();
    const float* L3 = planes.levels[3]->data();
    const float* E = planes.edgeMask->data();
    const PixelRGB<float>* D = developed->data();
    forEachPixelRunUnlessStopped(w, h, status.get(), [&](std::int64_t begin, std::int64_t end) {
        for (std::int64_t i = begin; i < end; ++i) {
            // 0 where the coarsest level is at most 1/3, 1 from 2/3 up.
            const float t = clampUnit((L3[i] - 0.5f) * 3.0f + 0.5f);
            const float cS = 4.0f * s + (4.0f * sP - 4.0f * s) * t;
            const float cM = 4.0f * m + (4.0f * mP - 4.0f * m) * t;
            const float cL = 4.0f * l + (4.0f * lP - 4.0f * l) * t;
            const float Y = L3[i] + cL * (L2[i] - L3[i]) + cM * (L1[i] - L2[i]) + cS * (L0[i] - L1[i]);
            const float ratio = (std::max(Y, 0.0f) + kLumaFloor) / (std::max(L0[i], 0.0f) + kLumaFloor);
            const float g = 1.0f + (ratio - 1.0f) * detailsMaskWeight(E[i], k);
            const PixelRGB<float> v = excess ? out[i] : source[i];
            const PixelRGB<float> I = excess ? v : PixelRGB<float>(clampUnit(v.r), clampUnit(v.g), clampUnit(v.b));
            const PixelRGB<float> e = excess ? excess[i] : PixelRGB<float>(above(v.r), above(v.g), above(v.b));
            const float q = (clampUnit(luma(D[i])) + kLumaFloor) / (clampUnit(luma(I)) + kLumaFloor);
            out[i] = {clampUnit(I.r + (I.r * g - I.r) * q) + e.r, clampUnit(I.g + (I.g * g - I.g) * q) + e.g,
                      clampUnit(I.b + (I.b * g - I.b) * q) + e.b};
        }
    });
    return true;
}

}  // namespace vusk

VUSK_REGISTER_EFFECT(vusk::DetailsEffect, vusk::effect_id::VUSKDetailsEffect)
