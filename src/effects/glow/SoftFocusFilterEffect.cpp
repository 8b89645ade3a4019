/*
 * Lays a blurred, screened copy of the picture over the sharp one, in three variants that differ
 * in radius, mix and finish. processImage checks the call and the type and dispatches through
 * softFocusTypeTable to a thin method, which passes its variant number to run. There the copy is
 * reduced if a second input is present, blurred, brought back to full size in the output and mixed
 * with the input pixel by pixel. The output holds the blur until the mix overwrites it, so it must
 * not share its buffer with the input. Variant 0 alone tones the copy before the blur and runs
 * closing curves over the result.
 */
#include "effects/glow/SoftFocusFilterEffect.h"

#include <algorithm>
#include <cmath>

#include "color/FilterHelpers.h"
#include "color/ImageDataResample.h"
#include "color/SCurve.h"
#include "core/Guard.h"
#include "effects/PixelEffectRun.h"
#include "effects/PreviewScale.h"
#include "filters/PixelLoops.h"
#include "filters/ShadowHighlightCurves.h"
#include "filters/ToneHelpers.h"
#include "frame/EffectIds.h"
#include "frame/TypeDispatch.h"
#include "processing/EffectFactory.h"

namespace vusk {

namespace {

// Blur radii in shares of the picture's width: wider for the screen variant.
constexpr float kScreenRadiusPerWidth = 0.048828125f;
constexpr float kSelfScreenRadiusPerWidth = 0.029296875f;
// The screen variant is drawn this far back towards the blur.
constexpr float kScreenTowardsBlur = 0.2f;
// The self-screen variants: the blur's contrast and its share in the mix.
constexpr float kSelfScreenContrast = 1.2f;
constexpr float kSelfScreenShare = 0.55f;
// The screen variant's closing curves deepen the blacks a little and lift
// the whites.
constexpr float kCurveBlacks = -0.1f;
constexpr float kCurveWhites = 0.2f;
constexpr float kGainScale = 0.9f;
constexpr float kGainPivot = 0.5f;

// Clamped to [0, 1] with NaN as 0.
float clampNan01(float v) { return v > 0.0f ? std::min(v, 1.0f) : 0.0f; }

// The mixed value of an input channel i and its blurred channel b.
float mix(int variant, float i, float b) {
    if (variant == 0) {
        // A plain screen, then a step back to the blur: i = 0.5 and b = 0.6 screen to 0.8, and a
        // fifth of the way back gives 0.76.
        const float s = i + b - i * b;
        return (b - s) * kScreenTowardsBlur + s;
    }
    // Not clamped, so a blur of 0 gives -0.1 here. Values outside the range are cut later, at the
    // end of variant 2 or by the final clamp in run.
    const float raised = (b - 0.5f) * kSelfScreenContrast + 0.5f;
    const float s = raised + raised - raised * raised;
    // For i = b = 0.5 the self-screen is 0.75 and v is 0.25 * 0.55 + 0.5 = 0.6375; variant 2
    // stretches that to 0.665.
    const float v = (s - i) * kSelfScreenShare + i;
    if (variant == 1) return v;
    return clampNan01((v - 0.5f) * kSelfScreenContrast + 0.5f);
}

}  // namespace

float medianLuminance(std::shared_ptr<const ImageDataRGBf> image) { return medianLuminanceLevel(std::move(image)); }

// The position in the table and the number each method passes to run agree (0, 1, 2). mix and run
// branch on that number, so a new entry needs its own case there.
const LookVariantTable<SoftFocusFilterEffect> SoftFocusFilterEffect::softFocusTypeTable = {
    &SoftFocusFilterEffect::processScreen,
    &SoftFocusFilterEffect::processSelfScreen,
    &SoftFocusFilterEffect::processSelfScreenContrast,
};

SoftFocusFilterEffect::SoftFocusFilterEffect() : Effect(effect_id::VUSKSoftFocusFilterEffect) {
    setParametersDefault();
}

// "Amount" starts at 0, so a new effect hands its input through unchanged.
std::vector<Parameter> SoftFocusFilterEffect::defaultParameters() const {
    const auto identity = [](float x) { return x; };
    return {Parameter("SoftFocusType", 0.0f, 100.0f, 0.0f, false, identity),
            Parameter("Amount", 0.0f, 100.0f, 0.0f, false, identity),
            Parameter("Brightness", -100.0f, 100.0f, 0.0f, false, identity)};
}

// Empty when the type can be used; otherwise the text with which processImage fails.
std::string SoftFocusFilterEffect::parameterProblem() {
    const float type = getParameterValue(parameters(), "SoftFocusType");
    return typeSelectionFailure("SoftFocusType", type, softFocusTypeTable.size(), "soft-focus type").value_or("");
}

bool SoftFocusFilterEffect::processImage(EffectCallContext& ctx) {
    // Runs before the type check and ends the call on a negative size; an empty picture goes on
    // and is handled in run.
    if (perPixelRunSize(ctx) < 0) return false;
    if (const std::string why = parameterProblem(); !why.empty()) return fail(why);
    return VUSK_DISPATCH_BY_TYPE(softFocusTypeTable, getParameterValue(parameters(), "SoftFocusType"),
                                 "Unknown Soft Focus Type!!!", this, ctx.inImage, ctx.outImage, ctx.inThumbnail,
                                 ctx.rect, ctx.image);
}

bool SoftFocusFilterEffect::processScreen(std::shared_ptr<const ImageDataRGBf> in, std::shared_ptr<ImageDataRGBf> out,
                                          std::shared_ptr<const ImageDataRGBf> second, _Rect<int> region,
                                          std::shared_ptr<Image> image) {
    // The one variant for which run reads the pixels of the second input and not just whether
    // there is one.
    return run(0, in, out, second, region, image);
}

bool SoftFocusFilterEffect::processSelfScreen(std::shared_ptr<const ImageDataRGBf> in,
                                              std::shared_ptr<ImageDataRGBf> out,
                                              std::shared_ptr<const ImageDataRGBf> second, _Rect<int> region,
                                              std::shared_ptr<Image> image) {
    return run(1, in, out, second, region, image);
}

bool SoftFocusFilterEffect::processSelfScreenContrast(std::shared_ptr<const ImageDataRGBf> in,
                                                      std::shared_ptr<ImageDataRGBf> out,
                                                      std::shared_ptr<const ImageDataRGBf> second, _Rect<int> region,
                                                      std::shared_ptr<Image> image) {
    return run(2, in, out, second, region, image);
}

bool SoftFocusFilterEffect::run(int variant, const std::shared_ptr<const ImageDataRGBf>& in,
                                std::shared_ptr<ImageDataRGBf> out, const std::shared_ptr<const ImageDataRGBf>& second,
                                const _Rect<int>& region, const std::shared_ptr<Image>& image) {
    // The last argument is the value at the slider's middle. For "Brightness" that is 1.0, the
    // value the tone test below compares with.
    const float amount = mapParameterValue(parameters(), "Amount", 0.0f, 1.0f, 0.5f);
    const float brightness = mapParameterValue(parameters(), "Brightness", 0.9f, 1.1f, 1.0f);
    // Has to come before anything is written to the output, and it leaves only non-empty pictures
    // for the code below.
    if (copiedWhenIdle(amount, *in, out)) return true;
    const int w = in->width(), h = in->height();
    // The radius follows this width and not the plain width of the input, so that the preview
    // scale is taken into account.
    const float fullWidth = previewScaleOf(image, region) * static_cast<float>(w);
    const bool hasSecond = second != nullptr;
    const float f = lookReductionFactor(in->size(), hasSecond);
    // At full size the blur is made in the output itself.
    const _Size<int> blurSize = lookReducedSize(in->size(), hasSecond);
    std::shared_ptr<ImageDataRGBf> blur = out;
    if (blurSize == in->size())
        in->copyTo(blur);
    else
        blur = resized(*in, blurSize, {}, true);
    // Without a reduced copy the picture goes out unchanged and the call still succeeds.
    if (!blur) {
        VUSK_GUARD("Can't resize image");
        in->copyTo(out);
        return true;
    }
    PixelRGB<float>* bp = blur->data();
    if (variant == 0)
        forEachPixelIndex(blurSize.width, blurSize.height, [&](std::int64_t i) {
            // The curve deepens the darks and lifts the lights: 0.25 becomes 0.125 and 0.75
            // becomes 0.875. A NaN turns into 0 here, before the blur could spread it to its
            // neighbours.
            bp[i] = {clampNan01(lookSCurve(bp[i].r)), clampNan01(lookSCurve(bp[i].g)), clampNan01(lookSCurve(bp[i].b))};
        });
    const float perWidth = variant == 0 ? kScreenRadiusPerWidth : kSelfScreenRadiusPerWidth;
    // The factor f fits the radius to the reduced copy. For a full width of 1000 and f = 1 it is
    // about 48.8 pixels in variant 0 and 29.3 in the others.
    gaussianApproxBlurIpp(bp, bp, blurSize.width, blurSize.height, fullWidth * f * perWidth);
    if (blur != out) {
        std::shared_ptr<ImageDataRGBf> target = out;
        resizeInto(*blur, target, out->size(), true);
        blur.reset();
    }

    // Brightness 0 maps to a gain of exactly 1, which leaves the tone alone.
    const bool tone = brightness != 1.0f && !std::isnan(brightness);
    const PixelRGB<float>* s = in->data();
    PixelRGB<float>* d = out->data();
    forEachPixelIndex(w, h, [&](std::int64_t i) {
        const auto one = [&](float ic, float bc) {
            float v = mix(variant, ic, bc);
            if (tone) v = applySCurveGain(v, brightness, kGainScale, kGainPivot);
            // The amount goes from the input to the toned mix: 0.5 and 0.76 give 0.63 at amount
            // 0.5. The clamp also cuts input values above 1 and turns NaN into 0.
            return clampNan01((v - ic) * amount + ic);
        };
        // d[i] is still the blurred pixel on the right-hand side; all three channels are read
        // before the pixel is replaced.
        d[i] = {one(s[i].r, d[i].r), one(s[i].g, d[i].g), one(s[i].b, d[i].b)};
    });

    if (variant == 0) {
        // The level comes from the thumbnail of the whole picture if there is one, so a region
        // drawn on its own gets the same curves as its surroundings. It is never measured on the
        // output.
        const float level = medianLuminance(hasSecond ? second : in);
        // Works in place on the finished mix, so it must follow the pixel loop.
        applyShadowHighlightCurves(d, d, w, h, kCurveBlacks, kCurveWhites, level, true);
    }
    return true;
}

}  // namespace vusk

VUSK_REGISTER_EFFECT(vusk::SoftFocusFilterEffect, vusk::effect_id::VUSKSoftFocusFilterEffect)
