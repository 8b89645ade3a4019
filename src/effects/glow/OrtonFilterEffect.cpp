/*
 * Multiplies a toned, blurred copy of the picture with a toned sharp one and mixes the product
 * into the input by the amount. processImage checks the call and the chosen type, then dispatches
 * through ortonTypeTable to one of two variant methods. Those supply only a prefilter and a blend;
 * run does the rest in a fixed order: reduce, tone, blur, enlarge, blend. The output doubles as
 * storage for the blurred copy, so input and output must be separate buffers. The region methods
 * work apart from this path and tell how far the blur reaches.
 */
#include "effects/glow/OrtonFilterEffect.h"

#include <algorithm>
#include <cmath>

#include "color/BuiltinCurves.h"
#include "color/Curve.h"
#include "color/FilterHelpers.h"
#include "color/ImageDataResample.h"
#include "color/SCurve.h"
#include "core/Guard.h"
#include "effects/PixelEffectRun.h"
#include "effects/PreviewScale.h"
#include "filters/PixelLoops.h"
#include "frame/EffectIds.h"
#include "frame/TypeDispatch.h"
#include "processing/EffectFactory.h"

namespace vusk {

namespace {

// The blur radius is "Softness" in 1024ths of the picture's width.
constexpr float kRadiusPerWidth = 0.0009765625f;
// The gain curve's S-curve stretch about mid-grey, as the exposure uses it.
constexpr float kGainScale = 0.9f;
constexpr float kGainPivot = 0.5f;

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }
// The channel screened with itself, 1 - (1 - c)²: 0 and 1 stay put and 0.5 rises to 0.75.
float screenSelf(float c) { return 2.0f * c - c * c; }

// The working values of the parameters; the amount is checked first.
struct OrtonValues {
    // ortonValues fills these by position, so a change of order here needs the same change there.
    float amount, softness, gain, saturation, contrast;
};

// The two numbers are the values at the slider's ends. A "Saturation" at its minimum therefore
// gives 0, which makes finish return a grey.
OrtonValues ortonValues(const EffectParameters& p) {
    return {mapParameterValue(p, "Amount", 0.0f, 1.0f), mapParameterValue(p, "Softness", 10.0f, 60.0f),
            mapParameterValue(p, "Brightness", 0.98f, 1.36f), mapParameterValue(p, "Saturation", 0.0f, 2.0f),
            mapParameterValue(p, "Contrast", 0.7f, 1.3f)};
}

// Saturation about the luma, the gain curve and contrast about mid-grey.
PixelRGB<float> finish(PixelRGB<float> t, const OrtonValues& v, const grfx::curve_ext_t& gain) {
    // Taken once from the unsaturated pixel, so all three channels move about the same grey.
    const float y = luma(t);
    const auto one = [&](float c) {
        // With a luma of 0.5 and saturation 2, a channel of 0.7 becomes 0.9. The clamp comes
        // before the gain curve so that the curve is not asked for values beyond [0, 1].
        c = clamp01(y + (c - y) * v.saturation);
        c = gain.evaluate(c);
        // Contrast can push a value out again: 0.9 at contrast 1.3 gives 1.02, which is cut to 1.
        return clamp01(0.5f + (c - 0.5f) * v.contrast);
    };
    return {one(t.r), one(t.g), one(t.b)};
}

}  // namespace

// "OrtonType" selects by position, so reordering the entries changes what stored settings mean.
// parameterProblem takes its limit from the size of this table.
const LookVariantTable<OrtonFilterEffect> OrtonFilterEffect::ortonTypeTable = {
    &OrtonFilterEffect::processScreenMultiply,
    &OrtonFilterEffect::processPowerCurves,
};

OrtonFilterEffect::OrtonFilterEffect() : Effect(effect_id::VUSKOrtonFilterEffect) { setParametersDefault(); }

// "Amount" starts at 0, so a new effect copies its input; the non-zero "Softness" and "Contrast"
// take hold only once the amount is raised.
std::vector<Parameter> OrtonFilterEffect::defaultParameters() const {
    const auto identity = [](float x) { return x; };
    return {Parameter("OrtonType", 0.0f, 100.0f, 0.0f, false, identity),
            Parameter("Amount", 0.0f, 100.0f, 0.0f, false, identity),
            Parameter("Softness", 0.0f, 100.0f, 15.0f, false, identity),
            Parameter("Brightness", 0.0f, 100.0f, 0.0f, false, identity),
            Parameter("Contrast", -100.0f, 100.0f, 15.0f, false, identity),
            Parameter("Saturation", -100.0f, 100.0f, 0.0f, false, identity)};
}

// An empty string means that the type can be used; processImage goes on only then.
std::string OrtonFilterEffect::parameterProblem() {
    const float type = getParameterValue(parameters(), "OrtonType");
    return typeSelectionFailure("OrtonType", type, ortonTypeTable.size(), "Orton type").value_or("");
}

bool OrtonFilterEffect::processImage(EffectCallContext& ctx) {
    // Only a negative size ends the call here. An empty picture passes and is dealt with by
    // copiedWhenIdle in run.
    if (perPixelRunSize(ctx) < 0) return false;
    if (const std::string why = parameterProblem(); !why.empty()) return fail(why);
    return VUSK_DISPATCH_BY_TYPE(ortonTypeTable, getParameterValue(parameters(), "OrtonType"), "Unknown Orton Type!!!",
                                 this, ctx.inImage, ctx.outImage, ctx.inThumbnail, ctx.rect, ctx.image);
}

// The frame both variants share: prefilter(c) tones a channel of the reduced
// copy before its blur, blend(s, b, gainCurve) gives an output pixel from the
// input pixel s and the blurred copy's pixel b.
template <typename Prefilter, typename Blend>
bool OrtonFilterEffect::run(const std::shared_ptr<const ImageDataRGBf>& in, std::shared_ptr<ImageDataRGBf> out,
                            bool hasSecond, const _Rect<int>& region, const std::shared_ptr<Image>& image,
                            Prefilter prefilter, Blend blend) {
    const OrtonValues v = ortonValues(parameters());
    // Comes before any size arithmetic, so the width and height below are above zero.
    if (copiedWhenIdle(v.amount, *in, out)) return true;
    const int w = in->width(), h = in->height();
    // The radius in pixels at full size. With softness 60, a preview scale of 1 and a width of
    // 2048 it is 60 * 2048 / 1024 = 120.
    const float radius = v.softness * (previewScaleOf(image, region) * static_cast<float>(w) * kRadiusPerWidth);
    const _Size<int> smallSize = lookReducedSize(in->size(), hasSecond);
    const float k = lookReductionFactor(in->size(), hasSecond);
    // Built on every call: the gain follows "Brightness".
    const grfx::curve_ext_t brightnessGainCurve(
        [gain = v.gain](float x) { return applySCurveGain(x, gain, kGainScale, kGainPivot); });

    // At full size the blur is made in the output itself; the blend then
    // reads each output pixel before it writes it.
    std::shared_ptr<ImageDataRGBf> small = out;
    if (smallSize == in->size())
        in->copyTo(small);
    else
        small = resized(*in, smallSize, {}, true);
    // Without a reduced copy the look is left out: the output gets the plain input and the call
    // still counts as a success.
    if (!small) {
        VUSK_GUARD("Can't resize image");
        in->copyTo(out);
        return true;
    }
    PixelRGB<float>* sp = small->data();
    // Toning goes before the blur, so the blur spreads the already brightened values.
    forEachPixelIndex(smallSize.width, smallSize.height, [&](std::int64_t i) {
        sp[i] = {prefilter(sp[i].r), prefilter(sp[i].g), prefilter(sp[i].b)};
    });
    // The radius shrinks with the copy, so the blur covers the same share of the picture: 120 at a
    // factor of 0.4 becomes 48.
    gaussianApproxBlurIpp(sp, sp, smallSize.width, smallSize.height, k * radius);
    if (small != out) {
        std::shared_ptr<ImageDataRGBf> target = out;
        resizeInto(*small, target, out->size(), true);
        // The blend needs only the input and the output, so the reduced copy is let go before it.
        small.reset();
    }

    // The output holds the blurred copy at full size now.
    const PixelRGB<float>* s = in->data();
    PixelRGB<float>* d = out->data();
    // Each pixel depends only on its own index in both buffers, so the order in which pixels are
    // visited does not matter.
    forEachPixelIndex(w, h, [&](std::int64_t i) { d[i] = blend(s[i], d[i], v, brightnessGainCurve); });
    return true;
}

bool OrtonFilterEffect::processScreenMultiply(std::shared_ptr<const ImageDataRGBf> in,
                                              std::shared_ptr<ImageDataRGBf> out,
                                              std::shared_ptr<const ImageDataRGBf> second, _Rect<int> region,
                                              std::shared_ptr<Image> image) {
    // Needs no tables: the sharp picture and the blurred copy are brightened by the same formula,
    // the copy before its blur and the sharp pixel in the blend.
    const auto prefilter = [](float c) { return clamp01(screenSelf(c)); };
    const auto blend = [](PixelRGB<float> s, PixelRGB<float> b, const OrtonValues& v, const grfx::curve_ext_t& gain) {
        // What lies outside [0, 1] is carried through unchanged.
        const PixelRGB<float> c{clamp01(s.r), clamp01(s.g), clamp01(s.b)};
        const PixelRGB<float> u =
            finish({screenSelf(c.r) * b.r, screenSelf(c.g) * b.g, screenSelf(c.b) * b.b}, v, gain);
        // The last term puts back what the clamp took off. For s = 1.2, c = 1, u = 0.8 and amount
        // 0.5 the result is 1 - 0.1 + 0.2 = 1.1.
        return PixelRGB<float>{c.r + (u.r - c.r) * v.amount + (s.r - c.r), c.g + (u.g - c.g) * v.amount + (s.g - c.g),
                               c.b + (u.b - c.b) * v.amount + (s.b - c.b)};
    };
    return run(in, out, second != nullptr, region, image, prefilter, blend);
}

bool OrtonFilterEffect::processPowerCurves(std::shared_ptr<const ImageDataRGBf> in, std::shared_ptr<ImageDataRGBf> out,
                                           std::shared_ptr<const ImageDataRGBf> second, _Rect<int> region,
                                           std::shared_ptr<Image> image) {
    // The lambdas hold these curves by reference, which works because run has finished with them
    // before this method returns.
    const grfx::curve_ext_t& cubeRoot = ortonCubeRootCurve();
    const grfx::curve_ext_t& squareRoot = ortonSquareRootCurve();
    const grfx::curve_ext_t& power15 = ortonPower15Curve();
    const auto prefilter = [&](float c) { return clamp01(cubeRoot.evaluate(c)); };
    const auto blend = [&](PixelRGB<float> s, PixelRGB<float> b, const OrtonValues& v, const grfx::curve_ext_t& gain) {
        // The sharp and the blurred channel go through different curves before they are
        // multiplied.
        const auto mul = [&](float sc, float bc) { return clamp01(squareRoot.evaluate(sc) * power15.evaluate(bc)); };
        const PixelRGB<float> u = finish({mul(s.r, b.r), mul(s.g, b.g), mul(s.b, b.b)}, v, gain);
        // The mix starts from the unclamped input, so values beyond [0, 1] fade out as the amount
        // grows: s = 1.2 and u = 0.8 give 1.0 at amount 0.5 and 0.8 at amount 1.
        return PixelRGB<float>{s.r + (u.r - s.r) * v.amount, s.g + (u.g - s.g) * v.amount,
                               s.b + (u.b - s.b) * v.amount};
    };
    return run(in, out, second != nullptr, region, image, prefilter, blend);
}

_Rect<int> OrtonFilterEffect::getInRectForOutRect(_Rect<int> rect) const {
    const std::optional<RegionPlacement> placement = regionPlacementOf(additionalSettings());
    if (!placement) return rect;
    // The largest softness, not the current one: the region must not change
    // while the slider moves.
    const Parameter* softness = findParameter(parameters(), "Softness");
    const float largest = softness ? softness->maxValue() : 100.0f;
    // The margin grows with the zoom. A rendered width of 800 showing a region 400 wide doubles a
    // softness of 100 to a margin of 200 pixels.
    const int margin = static_cast<int>(largest * (static_cast<float>(placement->width) / placement->regionWidth));
    return growRegionWithin(rect, margin, placement->width, placement->height);
}

// The blur reaches equally far in both directions, so a changed input region affects the same
// grown area that an output region reads.
_Rect<int> OrtonFilterEffect::getOutRectForInRect(_Rect<int> rect) const { return getInRectForOutRect(rect); }

}  // namespace vusk

// The id has to be the one that the constructor hands to Effect.
VUSK_REGISTER_EFFECT(vusk::OrtonFilterEffect, vusk::effect_id::VUSKOrtonFilterEffect)
