#include "effects/detail/ClarityEffect.h"

#include <algorithm>
#include <cstdint>

#include "effects/EffectChecks.h"
#include "filters/GuidedFilter.h"
#include "filters/PixelLoops.h"
#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"

namespace vusk {

namespace {

constexpr char kClarity[] = "Clarity";
// The slider's 100 is an overlay at 1.6 times full strength.
constexpr float kAmountPerStep = 1.6f * 0.01f;
// Both filters' edge threshold; the float just below 0.114.
constexpr float kSigma = 0.11399999f;
// Radii per 1024 pixels of developed width: the detail is what a 50-pixel
// smoothing removes, and its weight is softened over 20 pixels.
constexpr float kDetailRadius = 50.0f;
constexpr float kWeightRadius = 20.0f;
// High-pass luma between these bounds (inclusive) is mid-range detail.
constexpr float kMidLow = 60.0f / 255.0f;
constexpr float kMidHigh = 195.0f / 255.0f;
// Values above this leave the effect as this.
constexpr float kMaxOutput = 2.0f;

float clampOutput(float v) {
    // `!(v > 0)` sends NaN to 0 as well.
    if (!(v > 0.0f)) return 0.0f;
    return std::min(v, kMaxOutput);
}

}  // namespace

ClarityRadii clarityRadii(int width, float scale) {
    const float perPixel = static_cast<float>(width) * (1.0f / 1024.0f) * scale;
    return {perPixel * kDetailRadius, perPixel * kWeightRadius};
}

bool isMidRangeDetail(float luma) { return luma >= kMidLow && luma <= kMidHigh; }

ClarityPlanes computeClarityPlanes(const _ImageData<PixelRGB<float>>& developed, float scale) {
    const int w = developed.width(), h = developed.height();
    const auto W = static_cast<std::size_t>(w), H = static_cast<std::size_t>(h);
    const ClarityRadii radii = clarityRadii(w, scale);
    ClarityPlanes planes{std::make_shared<_ImageData<float>>(developed.size(), MASK_DATA),
                         std::make_shared<_ImageData<float>>(developed.size(), MASK_DATA)};
    // The smoothing comes a row at a time, each row's detail and mid-range
    // indicator taken from it at once: no full-size smoothing is held. The
    // indicator goes straight into the weight plane, which the second filter
    // then softens in place.
    fastGuidedFilterRows(developed.data(), W, H, radii.detail, kSigma, [&](int y, const PixelRGB<float>* G) {
        const std::size_t row = static_cast<std::size_t>(y) * W;
        const PixelRGB<float>* S = developed.data() + row;
        float* detail = planes.detail->data() + row;
        float* mask = planes.weight->data() + row;
        for (std::size_t x = 0; x < W; ++x) {
            const float Y = luma(clampUnit(S[x].r - G[x].r + 0.5f), clampUnit(S[x].g - G[x].g + 0.5f),
                                 clampUnit(S[x].b - G[x].b + 0.5f));
            detail[x] = Y;
            mask[x] = isMidRangeDetail(Y) ? 1.0f : 0.0f;
        }
    });
    fastGuidedFilter(planes.weight->data(), planes.weight->data(), W, H, radii.weight, kSigma);
    return planes;
}

ClarityEffect::ClarityEffect() : CachedDetailEffect(effect_id::VUSKClarityEffect) { setParametersDefault(); }

std::vector<Parameter> ClarityEffect::defaultParameters() const {
    return {Parameter(kClarity, 0.0f, 100.0f, 0.0f, false, [](float x) { return x; })};
}

bool ClarityEffect::processImage(EffectCallContext& ctx) {
    if (!hasOutputOfInputSize(ctx)) return false;
    const float amount = getParameterValue(parameters(), kClarity) * kAmountPerStep;
    const float scale = regionScale(ctx);
    const ConstImageRGBf developed = developedOrInput(ctx, _ctx.get());

    const ClarityPlanes planes =
        resultFor(regionKeyOf(ctx), [developed, scale] { return computeClarityPlanes(*developed, scale); });

    const PixelRGB<float>* in = ctx.inImage->data();
    PixelRGB<float>* out = ctx.outImage->data();
    const float* D = planes.detail->data();
    const float* W = planes.weight->data();
    forEachPixelIndex(ctx.inImage->width(), ctx.inImage->height(), [&](std::int64_t i) {
        const float d = D[i];
        const float weight = amount * W[i];
        auto channel = [&](float c) { return clampOutput((overlayBlend(c, d) - c) * weight + c); };
        out[i] = {channel(in[i].r), channel(in[i].g), channel(in[i].b)};
    });
    return true;
}

}  // namespace vusk

VUSK_REGISTER_EFFECT(vusk::ClarityEffect, vusk::effect_id::VUSKClarityEffect)
