#include "effects/glow/FogFilterEffect.h"

#include <algorithm>
#include <cmath>

#include "effects/PixelEffectRun.h"
#include "effects/PreviewScale.h"
#include "filters/GaussianApprox.h"
#include "filters/PixelLoops.h"
#include "frame/EffectIds.h"
#include "frame/TypeDispatch.h"
#include "processing/EffectFactory.h"

namespace vusk {

namespace {

// The overlay's box radius per radius step: 0.195/1024 of the picture's width.
constexpr float kOverlayRadiusPerWidth = 0.00019042968f;
// The haze's blur radius per radius step: 1/1024 of the picture's width.
constexpr float kHazeRadiusPerWidth = 0.0009765625f;
// How much contrast each fog loses at full amount (1 - 0.85 and 1 - 0.95 in
// single precision).
constexpr float kOverlayContrastLoss = 0.14999998f;
constexpr float kHazeContrastLoss = 0.050000012f;
// The darkest value of the overlay fog.
constexpr float kOverlayFloor = 0.8f;
// The haze keeps almost all colour and is drawn 60 % towards light grey.
constexpr float kHazeChroma = 0.99f;
constexpr float kHazeGrey = 0.9f;
constexpr float kHazePull = 0.6f;
// The margin in rendered widths per unit of zoom.
constexpr float kMarginPerWidth = 0.015686275f;

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

struct FogValues {
    float amount, radius;
};

FogValues fogValues(const EffectParameters& p) {
    return {mapParameterValue(p, "Amount", 0.0f, 1.0f), mapParameterValue(p, "Amount", 0.0f, 30.0f)};
}

}  // namespace

const LookVariantTable<FogFilterEffect> FogFilterEffect::fogTypeTable = {
    &FogFilterEffect::processOverlayFog,
    &FogFilterEffect::processHazeFog,
};

FogFilterEffect::FogFilterEffect() : Effect(effect_id::VUSKFogFilterEffect) { setParametersDefault(); }

std::vector<Parameter> FogFilterEffect::defaultParameters() const {
    const auto identity = [](float x) { return x; };
    return {Parameter("FogType", 0.0f, 100.0f, 0.0f, false, identity),
            Parameter("Amount", 0.0f, 100.0f, 0.0f, false, identity)};
}

std::string FogFilterEffect::parameterProblem() {
    const float type = getParameterValue(parameters(), "FogType");
    return typeSelectionFailure("FogType", type, fogTypeTable.size(), "fog type").value_or("");
}

bool FogFilterEffect::processImage(EffectCallContext& ctx) {
    if (perPixelRunSize(ctx) < 0) return false;
    if (const std::string why = parameterProblem(); !why.empty()) return fail(why);
    return VUSK_DISPATCH_BY_TYPE(fogTypeTable, getParameterValue(parameters(), "FogType"), "Unknown Fog Type!!!", this,
                                 ctx.inImage, ctx.outImage, ctx.inThumbnail, ctx.rect, ctx.image);
}

bool FogFilterEffect::processOverlayFog(std::shared_ptr<const ImageDataRGBf> in, std::shared_ptr<ImageDataRGBf> out,
                                        std::shared_ptr<const ImageDataRGBf>, _Rect<int> region,
                                        std::shared_ptr<Image> image) {
    const FogValues v = fogValues(parameters());
    if (copiedWhenIdle(v.amount, *in, out)) return true;
    const int w = in->width(), h = in->height();
    const float k = 1.0f - v.amount * kOverlayContrastLoss;
    const int box =
        static_cast<int>(v.radius * (previewScaleOf(image, region) * static_cast<float>(w) * kOverlayRadiusPerWidth));
    // Radius 0 is the identity: the tone step then reads the input itself.
    const float* blurred = reinterpret_cast<const float*>(in->data());
    if (box > 0) {
        // The three passes run through rings of rows: no second full-size
        // image beside the output.
        boxFilterThrice(out->data(), in->data(), w, h, box);
        blurred = reinterpret_cast<const float*>(out->data());
    }
    static_assert(sizeof(PixelRGB<float>) == 3 * sizeof(float));
    const float* s = reinterpret_cast<const float*>(in->data());
    float* d = reinterpret_cast<float*>(out->data());
    // Every channel takes the same tone step, so the loop runs over floats.
    forEachPixelRun(w, h, [&](std::int64_t begin, std::int64_t end) {
        for (std::int64_t j = begin * 3; j < end * 3; ++j) {
            const float b = blurred[j];
            const float t = lookSCurve(clamp01((2.0f * b - b * b - 0.5f) * k + 0.5f));
            const float fog = (1.0f - t) * kOverlayFloor + t;
            d[j] = clamp01(s[j] + (fog - s[j]) * v.amount);
        }
    });
    return true;
}

bool FogFilterEffect::processHazeFog(std::shared_ptr<const ImageDataRGBf> in, std::shared_ptr<ImageDataRGBf> out,
                                     std::shared_ptr<const ImageDataRGBf>, _Rect<int> region,
                                     std::shared_ptr<Image> image) {
    const FogValues v = fogValues(parameters());
    if (copiedWhenIdle(v.amount, *in, out)) return true;
    const int w = in->width(), h = in->height();
    const float k = 1.0f - v.amount * kHazeContrastLoss;
    const float radius = v.radius * (previewScaleOf(image, region) * static_cast<float>(w) * kHazeRadiusPerWidth);
    const PixelRGB<float>* s = in->data();
    PixelRGB<float>* d = out->data();
    forEachPixelIndex(w, h, [&](std::int64_t i) {
        const PixelRGB<float> c{clamp01((s[i].r - 0.5f) * k + 0.5f), clamp01((s[i].g - 0.5f) * k + 0.5f),
                                clamp01((s[i].b - 0.5f) * k + 0.5f)};
        // 0.2989 for red, as the haze was tuned with.
        const float y = 0.2989f * c.r + 0.587f * c.g + 0.114f * c.b;
        d[i] = {clamp01(y + (c.r - y) * kHazeChroma), clamp01(y + (c.g - y) * kHazeChroma),
                clamp01(y + (c.b - y) * kHazeChroma)};
    });
    gaussianApproxBlur(d, d, w, h, static_cast<int>(radius));
    forEachPixelIndex(w, h, [&](std::int64_t i) {
        const auto one = [&](float b, float si) {
            const float t = b + (kHazeGrey - b) * kHazePull;
            return clamp01(si + (t - si) * v.amount);
        };
        d[i] = {one(d[i].r, s[i].r), one(d[i].g, s[i].g), one(d[i].b, s[i].b)};
    });
    return true;
}

float FogFilterEffect::rectMargin() const {
    const std::optional<RegionPlacement> placement = regionPlacementOf(additionalSettings());
    if (!placement) return 0.0f;
    const float w = static_cast<float>(placement->width);
    const float h = static_cast<float>(placement->height);
    return w * std::max(w / placement->regionWidth, h / placement->regionHeight) * kMarginPerWidth;
}

_Rect<int> FogFilterEffect::getInRectForOutRect(_Rect<int> rect) const {
    const std::optional<RegionPlacement> placement = regionPlacementOf(additionalSettings());
    if (!placement) return rect;
    const int margin = static_cast<int>(std::round(rectMargin()));
    return growRegionWithin(rect, margin, placement->width, placement->height);
}

_Rect<int> FogFilterEffect::getOutRectForInRect(_Rect<int> rect) const { return getInRectForOutRect(rect); }

}  // namespace vusk

VUSK_REGISTER_EFFECT(vusk::FogFilterEffect, vusk::effect_id::VUSKFogFilterEffect)
