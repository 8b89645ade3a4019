/*
 * Sharpens by comparing each pixel's luma with that of a blurred copy and rebuilding the colour
 * around the raised luma. A run first gets the edge mask from the cache or computes it, then blurs
 * the input into the output buffer, and last replaces that blur pixel by pixel with the result.
 * The output therefore doubles as scratch space, and the input must stay readable elsewhere until
 * the end.
 */
#include "effects/detail/SharpenEffect.h"

#include <algorithm>
#include <cstdint>

#include "color/Curve.h"
#include "color/FilterHelpers.h"
#include "color/SCurve.h"
#include "effects/EffectChecks.h"
#include "filters/EdgeMask.h"
#include "filters/PixelLoops.h"
#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"

namespace vusk {

namespace {

constexpr char kAmount[] = "Amount";
constexpr char kRadius[] = "Radius";
constexpr char kMasking[] = "Masking";
constexpr char kDehalo[] = "Dehalo";
// Widths up to this keep the slider's radius; wider inputs scale it.
constexpr float kRadiusWidth = 1024.0f;
// The mask weight equals the mask's S-curve at the slider's 35 (1 / 0.35).
constexpr float kMaskingUnit = 2.857143f;

// The response to a luma difference x: rising, peaking at 1 / (32 d) and cut
// to 0 from 1 / (16 d), all scaled by 1 - d.
float dehaloResponse(float x, float d) {
    // With d = 0.4 and x = 0.05, t is 0.32 and the result 0.05 * 0.68 * 0.6 = 0.0204; from x =
    // 0.15625 it is 0. The cut works on the bright side only: a negative x makes t negative, so
    // darkening is strengthened instead.
    const float t = std::min(16.0f * x * d, 1.0f);
    return x * (1.0f - t) * (1.0f - d);
}

std::shared_ptr<_ImageData<float>> computeSharpenMask(const _ImageData<PixelRGB<float>>& developed) {
    auto mask = std::make_shared<_ImageData<float>>(developed.size(), MASK_DATA);
    const PixelRGB<float>* D = developed.data();
    float* m = mask->data();
    // The luma goes straight into the mask, which the edge mask then replaces.
    forEachPixelIndex(developed.width(), developed.height(), [&](std::int64_t i) { m[i] = luma(D[i]); });
    buildEdgeMask(m, m, static_cast<std::size_t>(developed.width()), static_cast<std::size_t>(developed.height()),
                  0.0f);
    return mask;
}

}  // namespace

float sharpenRadius(float r, float scale, int inputWidth) {
    const float w = static_cast<float>(inputWidth);
    // At scale 1, r = 0.6 stays 0.6 on an 800-pixel width and becomes 2.4 at 4096. The width must
    // not be 0, which would divide 0 by 0.
    return r * scale * w / std::min(w, kRadiusWidth);
}

SharpenEffect::SharpenEffect() : CachedDetailEffect(effect_id::VUSKSharpenEffect) { setParametersDefault(); }

std::vector<Parameter> SharpenEffect::defaultParameters() const {
    const auto identity = [](float x) { return x; };
    return {Parameter(kAmount, 0.0f, 100.0f, 0.0f, false, identity),
            Parameter(kRadius, 0.0f, 100.0f, 50.0f, false, identity),
            Parameter(kMasking, 0.0f, 100.0f, 35.0f, false, identity),
            Parameter(kDehalo, 0.0f, 100.0f, 50.0f, false, identity)};
}

bool SharpenEffect::processImage(EffectCallContext& ctx) {
    if (!hasOutputOfInputSize(ctx)) return false;
    const float a = mapParameterValue(parameters(), kAmount, 0.0f, 16.0f, 8.0f);
    const float r = mapParameterValue(parameters(), kRadius, 0.5f, 1.5f, 0.6f);
    const float s = mapParameterValue(parameters(), kMasking, 0.0f, 1.0f, 0.35f);
    const float d = mapParameterValue(parameters(), kDehalo, 0.0f, 1.0f, 0.4f);
    const int w = ctx.inImage->width(), h = ctx.inImage->height();
    const float R = sharpenRadius(r, regionScale(ctx), w);
    const ConstImageRGBf developed = developedOrInput(ctx, _ctx.get());

    // The key holds the region alone, so computeSharpenMask must not come to depend on a slider,
    // or a stale mask would be reused.
    const auto mask = resultFor(regionKeyOf(ctx), [developed] { return computeSharpenMask(*developed); });

    // The output holds the blurred copy until the pass replaces each pixel.
    const ConstImageRGBf input = inputApartFromOutput(ctx);
    // Read through input, not ctx.inImage: the blur below overwrites the output, which may be the
    // same storage.
    const PixelRGB<float>* in = input->data();
    PixelRGB<float>* out = ctx.outImage->data();
    gaussianBlurRgbIpp(out, in, w, h, R);
    const grfx::curve_ext_t response([d](float x) { return dehaloResponse(x, d); });
    const float* m = mask->data();
    const float sCurveGain = 2.0f - 0.6f * s;
    forEachPixelIndex(w, h, [&](std::int64_t i) {
        const PixelRGB<float> p = in[i];
        const PixelRGB<float> c = clampValue(p);
        const PixelRGB<float> b = clampValue(out[i]);
        const float S = applySCurveGain(m[i], sCurveGain, 0.9f, 0.5f);
        // Masking 0 gives weight 1 everywhere, and 0.35 gives S itself. At s = 1, S = 0.8 gives 1
        // - 0.2 * 2.857, about 0.43.
        const float weight = 1.0f + (S - 1.0f) * s * kMaskingUnit;
        const float Y = clampUnit(0.587f * c.g + 0.299f * c.r + 0.114f * c.b);
        const float Yb = clampUnit(0.587f * b.g + 0.299f * b.r + 0.114f * b.b);
        const float k = response.evaluate(Y - Yb);
        // The response acts as a gain on Y, so black stays black. Y = 0.5 over a blur of 0.45,
        // with d = 0.4 and a = 8, gives 1.1632 * 0.5 = 0.5816.
        const float Ys = clampUnit((k * a + 1.0f) * Y);
        const float Cb = 0.5f * c.b - (0.1687f * c.r + 0.3313f * c.g);
        const float Cr = 0.5f * c.r - 0.4187f * c.g - 0.0813f * c.b;
        // Cb and Cr come from the unsharpened pixel, so the three channels shift by nearly the
        // same amount and the colour differences hold.
        const float sharpened[3] = {Ys + 1.402f * Cr, Ys - 0.34414f * Cb - 0.71414f * Cr, Ys + 1.772f * Cb};
        auto channel = [&](float x, float clamped, float original) {
            // The sharpening works on clamped values; the part of the original above 1 is added
            // back afterwards, so an unsharpened 1.3 returns as 1 + 0.3.
            return clampUnit((x - clamped) * weight + clamped) + clampUnit(original - 1.0f);
        };
        out[i] = {channel(sharpened[0], c.r, p.r), channel(sharpened[1], c.g, p.g), channel(sharpened[2], c.b, p.b)};
    });
    return true;
}

}  // namespace vusk

VUSK_REGISTER_EFFECT(vusk::SharpenEffect, vusk::effect_id::VUSKSharpenEffect)
