#include "effects/detail/DepthEffect.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "color/FilterHelpers.h"
#include "color/PixelAdjustments.h"
#include "core/MemoryManager.h"
#include "effects/EffectChecks.h"
#include "filters/DynBrightness.h"
#include "filters/HighlightExcess.h"
#include "filters/PixelLoops.h"
#include "filters/RatioMaps.h"
#include "frame/EffectIds.h"
#include "frame/VuskContext.h"
#include "processing/EffectFactory.h"
#include "processing/ImageTransformSettings.h"

namespace vusk {

namespace {

constexpr char kAmount[] = "Amount";
constexpr char kSmoothness[] = "Smoothness";
constexpr char kBrightness[] = "Brightness";
constexpr char kShadowsRepair[] = "Shadows Repair";
constexpr char kVividness[] = "Vividness";
constexpr char kWarmth[] = "Warmth";
// The blur radius is 9/1024 of the whole picture's width at unit smoothness.
constexpr float kRadiusPerPixel = 9.0f;
constexpr float kRadiusWidth = 0.0009765625f;
// The gaussian radius whose three-box approximation has boxes of about the
// blur radius.
constexpr float kGaussianPerBlurRadius = 2.5641026f;
// The border the blur needs: three blur radii at the slider's maximum.
constexpr float kBorderPerPixel = 0.0087890625f;

// The blend of base onto blur: multiplied where the blur is below mid-grey,
// screened above; clamped to [0, 1].
float blendOnBlur(float base, float blur) { return clampUnit(overlayBlend(blur, base)); }

}  // namespace

int depthBlurRadius(float smooth, float scale, int width) {
    const float r = smooth * kRadiusPerPixel * scale * static_cast<float>(width) * kRadiusWidth;
    // `!(r >= 1)` sends NaN to 1 too; huge values cannot reach the cast.
    if (!(r >= 1.0f)) return 1;
    return static_cast<int>(std::min(r, 1.0e6f));
}

DepthPlanes computeDepthOverlay(const _ImageData<PixelRGB<float>>& developed, int blurRadius, float scale,
                                const ImageProcessingStatus* status) {
    const int w = developed.width(), h = developed.height();
    auto overlay = std::make_shared<_ImageData<PixelRGB<float>>>(developed.size(), MASK_DATA);
    PixelRGB<float>* B = overlay->data();
    gaussianApproxBlurIpp(B, developed.data(), w, h, static_cast<float>(blurRadius) * kGaussianPerBlurRadius);
    const PixelRGB<float>* D = developed.data();
    forEachPixelRunUnlessStopped(w, h, status, [&](std::int64_t begin, std::int64_t end) {
        for (std::int64_t i = begin; i < end; ++i) {
            const PixelRGB<float> a = clampValue(D[i]);
            B[i] = {blendOnBlur(a.r, B[i].r), blendOnBlur(a.g, B[i].g), blendOnBlur(a.b, B[i].b)};
        }
    });
    // The overlay's luma is kept, and the overlay is toned in place: of
    // the two renderings only the lumas are read.
    const std::shared_ptr<_ImageData<float>> overlayLuma = getLuminocityMask(overlay);
    applyDynBrightness(B, B, w, h, 1.0f, scale);
    throwIfCanceled(status);
    return {lumaPlaneRatioMap(*overlayLuma, *overlay), overlayLuma};
}

DepthEffect::DepthEffect() : CachedDetailEffect(effect_id::VUSKDepthEffect) { setParametersDefault(); }

std::vector<Parameter> DepthEffect::defaultParameters() const {
    const auto identity = [](float x) { return x; };
    // One host variant starts with the shadows half repaired.
    const auto context = getVuskContext();
    const float repairDefault = context && context->applicationContext == APPLICATION_CONTEXT_1 ? 50.0f : 0.0f;
    return {Parameter(kAmount, 0.0f, 100.0f, 0.0f, false, identity),
            Parameter(kSmoothness, -100.0f, 100.0f, 0.0f, false, identity),
            Parameter(kBrightness, -100.0f, 100.0f, 0.0f, false, identity),
            Parameter(kShadowsRepair, 0.0f, 100.0f, repairDefault, false, identity),
            Parameter(kVividness, -100.0f, 100.0f, 0.0f, false, identity),
            Parameter(kWarmth, -100.0f, 100.0f, 0.0f, false, identity)};
}

_Rect<int> DepthEffect::getInRectForOutRect(_Rect<int> rect) const {
    const auto additional = additionalSettings();
    // Without the layer's transform the input is the whole image and needs
    // no border.
    if (!additional || !additional->transformSettings) return rect;
    const ImageTransformSettings& t = *additional->transformSettings;
    const int baseWidth = t.crop == CropDescription() ? t.canvasSize.width : t.crop.getCropRect().width;
    const float ratio = t.regionRect.width > 0.0f ? static_cast<float>(t.outputSize.width) / t.regionRect.width : 1.0f;
    const Parameter* smoothness = findParameter(parameters(), kSmoothness);
    const float maximum = smoothness ? smoothness->maxValue() : 100.0f;
    const int m = static_cast<int>(maximum * kBorderPerPixel * ratio * static_cast<float>(baseWidth));
    const int left = std::max(rect.x - 3 * m, 0);
    const int top = std::max(rect.y - 3 * m, 0);
    const int right = std::min(rect.x + rect.width + 3 * m, t.outputSize.width);
    const int bottom = std::min(rect.y + rect.height + 3 * m, t.outputSize.height);
    if (right <= left || bottom <= top) return {0, 0, 0, 0};
    return {left, top, right - left, bottom - top};
}

_Rect<int> DepthEffect::getOutRectForInRect(_Rect<int> rect) const { return getInRectForOutRect(rect); }

bool DepthEffect::processImage(EffectCallContext& ctx) {
    if (!hasOutputOfInputSize(ctx)) return false;
    const float amount = mapParameterValue(parameters(), kAmount, 0.0f, 1.0f, 0.5f);
    if (amount == 0.0f || std::isnan(amount)) {
        if (ctx.inImage->data() != ctx.outImage->data())
            std::copy_n(ctx.inImage->data(), ctx.inImage->area(), ctx.outImage->data());
        return true;
    }
    const float smooth = mapParameterValue(parameters(), kSmoothness, 0.1f, 2.0f, 1.0f);
    const float bright = mapParameterValue(parameters(), kBrightness, 0.6f, 2.0f, 1.0f);
    const float vivid = mapParameterValue(parameters(), kVividness, 0.0f, 2.0f, 0.4f);
    const float warmth = getParameterValue(parameters(), kWarmth) * 0.01f;
    const float repair = mapParameterValue(parameters(), kShadowsRepair, 0.0f, 1.0f, 0.5f);

    const int w = ctx.inImage->width(), h = ctx.inImage->height();
    const float scale = regionScale(ctx);
    const int r = depthBlurRadius(smooth, scale, w);
    // The overlay first: its working planes are gone before the input's
    // copies below are made.
    const ConstImageRGBf developed = developedOrInput(ctx, _ctx.get());
    const std::shared_ptr<ImageProcessingStatus> status = ctx.cancelStatus();
    const DepthPlanes cached = resultFor(Key{regionKeyOf(ctx), r}, [developed, r, scale, status] {
        return computeDepthOverlay(*developed, r, scale, status.get());
    });
    ctx.throwIfStopRequested();

    // The input clamped to [0, 1] in a reused pool buffer (this runs on every
    // slider move) and blurred there; the clamped input and what lay above 1
    // are taken again from the input pixel by pixel as the output is
    // written, so the output may be the input's storage.
    const auto n = static_cast<std::size_t>(ctx.inImage->area());
    const PixelRGB<float>* source = ctx.inImage->data();
    PixelRGB<float>* out = ctx.outImage->data();
    PoolBlock blurBlock(n * sizeof(PixelRGB<float>));
    PixelRGB<float>* blur = blurBlock.as<PixelRGB<float>>();
    std::copy_n(source, n, blur);
    splitHighlightExcess(blur, nullptr, w, h, 1.0f);
    gaussianApproxBlurIpp(blur, blur, w, h, static_cast<float>(r) * kGaussianPerBlurRadius);
    ctx.throwIfStopRequested();

    const float* gain = cached.toneGain->data();
    const float* overlayLuma = cached.overlayLuma->data();
    forEachPixelRunUnlessStopped(w, h, status.get(), [&](std::int64_t begin, std::int64_t end) {
        for (std::int64_t i = begin; i < end; ++i) {
            const PixelRGB<float> S = source[i];
            // The input split as splitHighlightExcess splits it.
            const PixelRGB<float> O = {clampUnit(S.r) * 1.0f, clampUnit(S.g) * 1.0f, clampUnit(S.b) * 1.0f};
            PixelRGB<float> P = blur[i];
            // The blur's colour, scaled by vividness in Y Cb Cr.
            const float Y = luma(P);
            const float Cb = (P.b - Y) * 0.565f * vivid;
            const float Cr = (P.r - Y) * 0.713f * vivid;
            P = {Y + 1.403f * Cr, Y - 0.344f * Cb - 0.714f * Cr, Y + 1.77f * Cb};
            P = {clampUnit(P.r * bright), clampUnit(P.g * bright), clampUnit(P.b * bright)};
            applyWarmth(&P.r, &P.g, &P.b, warmth);
            PixelRGB<float> R = {blendOnBlur(O.r, P.r), blendOnBlur(O.g, P.g), blendOnBlur(O.b, P.b)};
            if (repair > 0.0f) {
                const float G = lumaRatioGainOfLuma(overlayLuma[i], R, gain[i]);
                R = {R.r + (clampUnit(R.r * G) - R.r) * repair, R.g + (clampUnit(R.g * G) - R.g) * repair,
                     R.b + (clampUnit(R.b * G) - R.b) * repair};
            }
            const PixelRGB<float> M = {O.r + (R.r - O.r) * amount, O.g + (R.g - O.g) * amount,
                                       O.b + (R.b - O.b) * amount};
            // What lay above 1 back, as mergeHighlightExcessOf adds it.
            constexpr float kInverse = 1.0f / 1.0f;
            out[i] = {kInverse * M.r + highlightExcessOf(S.r), kInverse * M.g + highlightExcessOf(S.g),
                      kInverse * M.b + highlightExcessOf(S.b)};
        }
    });
    return true;
}

}  // namespace vusk

VUSK_REGISTER_EFFECT(vusk::DepthEffect, vusk::effect_id::VUSKDepthEffect)
