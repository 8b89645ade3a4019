/*
 * Blends one flat colour over the image, with colour and opacity read from a four-entry parameter
 * list held by the effect. The constructors differ only in where that list comes from: a stored
 * preset, a preset converted to the working colour space, or the caller. setOverlayOption later
 * swaps the list for another converted preset. The order red, green, blue, opacity matters
 * throughout, because entries are read by position and not by name.
 */
#include "effects/color/FillColorEffect.h"

#include <lcms2.h>

#include "color/ColorTransform.h"
#include "effects/EffectChecks.h"
#include "filters/PixelLoops.h"
#include "frame/BuiltinParameters.h"
#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"

namespace vusk {

namespace {

float identity(float x) { return x; }

std::vector<Parameter> toParameters(const FillColorParameters& preset) {
    std::vector<Parameter> list;
    for (const BuiltinParameter& p : preset)
        list.emplace_back(p.name, p.minimum, p.maximum, p.defaultValue, false, identity);
    return list;
}

// The preset's colour is given in sRGB, the pixels are TolvaRGB.
std::vector<Parameter> convertedPresetParameters(int preset) {
    const FillColorParameters& stored = fillColorPreset(preset);
    const float srgb[3] = {stored[0].defaultValue, stored[1].defaultValue, stored[2].defaultValue};
    // These zeros remain if no transform can be created, which gives black at the preset's
    // opacity.
    float tolva[3] = {0.0f, 0.0f, 0.0f};
    if (void* transform = createSrgbToTolvaTransform()) {
        // The last argument counts pixels, not floats: one pixel of three channels. The transform
        // belongs to this function and is deleted right after use.
        cmsDoTransform(static_cast<cmsHTRANSFORM>(transform), srgb, tolva, 1);
        cmsDeleteTransform(static_cast<cmsHTRANSFORM>(transform));
    }
    std::vector<Parameter> list;
    for (int c = 0; c < 3; ++c) list.emplace_back(stored[c].name, 0.0f, 1.0f, tolva[c], false, identity);
    // Opacity is not a colour, so it bypasses the transform.
    list.emplace_back(stored[3].name, 0.0f, 1.0f, stored[3].defaultValue, false, identity);
    return list;
}

}  // namespace

std::vector<Parameter> fillColorPresetParameters(int preset) { return toParameters(fillColorPreset(preset)); }

// fillParameters_ is filled in the initialiser list because defaultParameters returns it, so it
// has to be ready before the body sets the defaults.
FillColorEffect::FillColorEffect()
    : OverlayEffect(effect_id::VUSKFillColorEffect),
      fillParameters_(toParameters(kFillColorPresets[kTransparentFillPreset])) {
    setParametersDefault();
}

FillColorEffect::FillColorEffect(int preset)
    : OverlayEffect(effect_id::VUSKFillColorEffect), fillParameters_(convertedPresetParameters(preset)) {
    setParametersDefault();
}

FillColorEffect::FillColorEffect(std::vector<Parameter> fillParameters)
    : OverlayEffect(effect_id::VUSKFillColorEffect), fillParameters_(std::move(fillParameters)) {
    setParametersDefault();
}

bool FillColorEffect::processImage(EffectCallContext& ctx) {
    if (!hasOutputOfInputSize(ctx)) return false;
    const EffectParameters& p = parameters();
    // Read by position: the list is the effect's own.
    if (p.size() < 4) return false;
    const PixelRGB<float> colour{p[0].value(), p[1].value(), p[2].value()};
    const float a = p[3].value();
    const PixelRGB<float>* in = ctx.inImage->data();
    PixelRGB<float>* out = ctx.outImage->data();
    const int w = ctx.inImage->width(), h = ctx.inImage->height();
    // At full opacity the input is not read, and an opacity above 1 counts as opaque instead of
    // overshooting the colour.
    if (a >= 1.0f) {
        forEachPixelIndex(w, h, [&](std::int64_t i) { out[i] = colour; });
    } else {
        forEachPixelIndex(w, h, [&](std::int64_t i) {
            const PixelRGB<float> v = in[i];
            // At opacity 0.25, a channel of 0.2 under a colour of 1 becomes 0.8 x 0.25 + 0.2 =
            // 0.4.
            out[i] = {(colour.r - v.r) * a + v.r, (colour.g - v.g) * a + v.g, (colour.b - v.b) * a + v.b};
        });
    }
    return true;
}

void FillColorEffect::setOverlayOption(int preset) {
    // The list has to be replaced before the defaults are set from it; the other order would bring
    // back the old preset.
    fillParameters_ = convertedPresetParameters(preset);
    setParametersDefault();
}

}  // namespace vusk

VUSK_REGISTER_EFFECT(vusk::FillColorEffect, vusk::effect_id::VUSKFillColorEffect)
