/*
 * Applies a graduated exposure by giving each pixel its own S-curve gain. The sliders are mapped
 * once per run to two gains, a band width and the position and angle of a line; each pixel's
 * distance from that line then becomes a weight between the gains. Rows are worked independently,
 * sharing only the line and the mapped values, and nothing is kept between runs.
 */
#include "effects/tone/ToolGraduatedNaturalDensityEffect.h"

#include "color/SCurve.h"
#include "effects/EffectChecks.h"
#include "effects/GraduatedLine.h"
#include "filters/PixelLoops.h"
#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"

namespace vusk {

namespace {

// The exposure step of each side: the S-curve gain about mid-grey.
constexpr float kScale = 0.9f;
constexpr float kPivot = 0.5f;
// Turns the Rotation slider's degrees into radians: -180..180 becomes -pi..pi.
constexpr float kPi = 3.1415927f;

}  // namespace

ToolGraduatedNaturalDensityEffect::ToolGraduatedNaturalDensityEffect()
    : Effect(effect_id::VUSKToolGraduatedNaturalDensityEffect) {
    setParametersDefault();
}

std::vector<Parameter> ToolGraduatedNaturalDensityEffect::defaultParameters() const {
    const auto identity = [](float x) { return x; };
    return {Parameter("Top", -100.0f, 100.0f, 0.0f, false, identity),
            Parameter("Bottom", -100.0f, 100.0f, 0.0f, false, identity),
            Parameter("Blend", 0.0f, 200.0f, 25.0f, false, identity),
            Parameter("HorizontalShift", 0.0f, 100.0f, 50.0f, false, identity),
            Parameter("VerticalShift", 0.0f, 100.0f, 50.0f, false, identity),
            Parameter("Rotation", -180.0f, 180.0f, 0.0f, false, identity)};
}

bool ToolGraduatedNaturalDensityEffect::processImage(EffectCallContext& ctx) {
    if (!hasOutputOfInputSize(ctx)) return false;
    const Parameters& p = parameters();
    // The ends lie unevenly about the neutral gain, 0.12 below and 0.18 above. Their midpoint is
    // 1.03, so 1.0 is passed on its own.
    const float gainTop = mapParameterValue(p, "Top", 0.88f, 1.18f, 1.0f);
    const float gainBottom = mapParameterValue(p, "Bottom", 0.88f, 1.18f, 1.0f);
    const float band = mapParameterValue(p, "Blend", 0.1f, 0.7f, 0.5f);
    const float hs = mapParameterValue(p, "HorizontalShift", 0.0f, 1.0f, 0.5f);
    const float vs = mapParameterValue(p, "VerticalShift", 0.0f, 1.0f, 0.5f);
    const float theta = mapParameterValue(p, "Rotation", -kPi, kPi, 0.0f);
    const int width = ctx.inImage->width();
    const GraduatedLine line(transformSettingsOf(*this), width, ctx.inImage->height(), theta, hs, vs);
    const PixelRGB<float>* src = ctx.inImage->data();
    PixelRGB<float>* dst = ctx.outImage->data();
    forEachRow(ctx.inImage->height(), [&](int y) {
        // Widened before multiplying, so the offset of a late row in a very large image does not
        // overflow int.
        const std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        for (int x = 0; x < width; ++x) {
            const float t = topSideWeight(line.distance(x, y), band);
            // The gains are blended rather than two toned colours, so each channel passes through
            // the S-curve once. With t = 0.25, gainBottom 0.88 and gainTop 1.18, g is 0.66 + 0.295
            // = 0.955.
            const float g = (1.0f - t) * gainBottom + t * gainTop;
            const PixelRGB<float> c = src[row + x];
            dst[row + x] = {applySCurveGain(c.r, g, kScale, kPivot), applySCurveGain(c.g, g, kScale, kPivot),
                            applySCurveGain(c.b, g, kScale, kPivot)};
        }
    });
    return true;
}

}  // namespace vusk

VUSK_REGISTER_EFFECT(vusk::ToolGraduatedNaturalDensityEffect, vusk::effect_id::VUSKToolGraduatedNaturalDensityEffect)
