/*
 * Grades each pixel with one of two sets of settings, or a mix of both, chosen by where the pixel
 * lies relative to a straight line. processImage maps the sliders into a top and a bottom
 * SideSettings, places the line, then obtains both colour tables and runs the rows inside the two
 * nested callbacks. adjustPixel is the one colour step behind both paths: the tables are filled
 * from it and pixels in the band call it directly. Each table is identified by its side's mapped
 * settings, so whatever the step depends on has to be part of that key.
 */
#include "effects/tone/AdjustableGraduatedEffect.h"

#include "color/PixelAdjustments.h"
#include "color/SCurve.h"
#include "effects/EffectChecks.h"
#include "effects/GraduatedLine.h"
#include "filters/PixelLoops.h"
#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"

namespace vusk {

namespace {

struct SideSettings {
    float gain, contrast, vibrance, warmth;
    // Lists every value the side's rule depends on. A setting added to the rule but left out here
    // would let a table filled with its old value be reused.
    std::vector<float> asKey() const { return {gain, contrast, vibrance, warmth}; }
};

// The last number of each mapping is where the slider's middle lands, so sliders at 0 give gain 1,
// contrast 1, vibrance 0.375 and warmth 0.
SideSettings readSide(const Effect::Parameters& p, const char* exposure, const char* contrast, const char* vibrance,
                      const char* warmth) {
    return {mapParameterValue(p, exposure, 0.88f, 1.18f, 1.0f), mapParameterValue(p, contrast, 0.775f, 1.345f, 1.0f),
            mapParameterValue(p, vibrance, 0.0f, 0.75f, 0.375f), mapParameterValue(p, warmth, -1.0f, 1.0f, 0.0f)};
}

inline float lerp(float bottom, float top, float w) { return (1.0f - w) * bottom + w * top; }

}  // namespace

AdjustableGraduatedEffect::AdjustableGraduatedEffect() : Effect(effect_id::VUSKAdjustableGraduatedEffect) {
    setParametersDefault();
}

std::vector<Parameter> AdjustableGraduatedEffect::defaultParameters() const {
    const auto identity = [](float v) { return v; };
    std::vector<Parameter> list;
    for (const char* name :
         {"ExposureT", "ContrastT", "VibranceT", "WarmthT", "ExposureB", "ContrastB", "VibranceB", "WarmthB"})
        list.emplace_back(name, -100.0f, 100.0f, 0.0f, false, identity);
    list.emplace_back("Blend", 0.0f, 200.0f, 25.0f, false, identity);
    list.emplace_back("VerticalShift", 0.0f, 100.0f, 50.0f, false, identity);
    list.emplace_back("HorizontalShift", 0.0f, 100.0f, 50.0f, false, identity);
    list.emplace_back("Rotation", -180.0f, 180.0f, 0.0f, false, identity);
    return list;
}

PixelRGB<float> AdjustableGraduatedEffect::adjustPixel(PixelRGB<float> in, float gain, float contrast, float vibrance,
                                                       float warmth) {
    float c[3] = {in.r, in.g, in.b};
    for (float& v : c) {
        v = applySCurveGain(v, gain, 0.9f, 0.5f);
        // Clamped before vibrance and warmth, so both start from channels in 0..1: with contrast
        // 1.345 a channel at 0.9 reaches 1.038 and is cut to 1. Their own result is not clamped
        // here.
        v = clampUnit((v - 0.5f) * contrast + 0.5f);
    }
    applyVibrance(&c[0], &c[1], &c[2], vibrance);
    applyWarmth(&c[0], &c[1], &c[2], warmth);
    return {c[0], c[1], c[2]};
}

bool AdjustableGraduatedEffect::processImage(EffectCallContext& ctx) {
    const auto& in = ctx.inImage;
    const auto& out = ctx.outImage;
    if (!hasOutputOfInputSize(ctx)) return false;
    const Parameters& p = parameters();
    const SideSettings top = readSide(p, "ExposureT", "ContrastT", "VibranceT", "WarmthT");
    const SideSettings bottom = readSide(p, "ExposureB", "ContrastB", "VibranceB", "WarmthB");
    const float band = getParameterValue(p, "Blend") * 0.01f;
    const float verticalShift = getParameterValue(p, "VerticalShift");
    const float horizontalShift = getParameterValue(p, "HorizontalShift");
    // Degrees to radians: 0 gives 0 to within rounding, and 90 gives 270 * 0.017453292 -
    // 3.1415927, about 1.5708.
    const float theta = (getParameterValue(p, "Rotation") - (-180.0f)) * 0.017453292f - 3.1415927f;

    const int width = in->width();
    const int height = in->height();
    const GraduatedLine line(transformSettingsOf(*this), width, height, theta, horizontalShift * 0.01f,
                             verticalShift * 0.01f);

    const PixelRGB<float>* src = in->data();
    PixelRGB<float>* dst = out->data();
    const auto sideRule = [](const SideSettings& side) -> BaseLUTMapper::Rule {
        return [side](const PixelRGB<float>& c) {
            return adjustPixel(c, side.gain, side.contrast, side.vibrance, side.warmth);
        };
    };
    const auto rows = [&](const FlatColorTable& topLut, const FlatColorTable& bottomLut) {
        forEachRow(height, [&](int y) {
            const std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
            for (int x = 0; x < width; ++x) {
                const float w = topSideWeight(line.distance(x, y), band);
                const PixelRGB<float> c = src[row + x];
                // w is the top side's share; at either end no blending is left, so that side's
                // table can stand in for the colour step.
                if (w == 0.0f || isFloatEqual(w, 1.0f)) {
                    dst[row + x] = mapKeepingExcess(w == 0.0f ? bottomLut : topLut, c);
                } else {
                    // Blends the settings rather than two finished colours, so a band pixel costs
                    // one colour step. At w = 0.25 with a bottom gain of 1.0 and a top gain of
                    // 1.18, the gain is 0.75 * 1.0 + 0.25 * 1.18 = 1.045.
                    dst[row + x] =
                        adjustPixel(c, lerp(bottom.gain, top.gain, w), lerp(bottom.contrast, top.contrast, w),
                                    lerp(bottom.vibrance, top.vibrance, w), lerp(bottom.warmth, top.warmth, w));
                }
            }
        });
    };
    // Always top before bottom, so two runs never wait for each other's table.
    top_.withTable(top.asKey(), sideRule(top), [&](const FlatColorTable& topLut) {
        bottom_.withTable(bottom.asKey(), sideRule(bottom),
                          [&](const FlatColorTable& bottomLut) { rows(topLut, bottomLut); });
    });
    return true;
}

}  // namespace vusk

VUSK_REGISTER_EFFECT(vusk::AdjustableGraduatedEffect, vusk::effect_id::VUSKAdjustableGraduatedEffect)
