#include "effects/color/PolarizeEffect.h"

#include <cmath>

#include "color/ColorConversions.h"
#include "effects/EffectChecks.h"
#include "filters/PixelLoops.h"
#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"

namespace vusk {

namespace {

constexpr char kAmount[] = "Amount";
constexpr float kPerDegree = 0.0027777778f;  // 1 / 360
// Rescales 1 - exp(-8 V) so that V = 1 gives 1.
constexpr float kBrightnessNorm = 1.0003356f;

inline float smooth(float x) { return (3.0f - 2.0f * x) * x * x; }

}  // namespace

float polarizeAmount(const EffectParameters& p) { return std::sqrt(mapParameterValue(p, kAmount, 0.0f, 0.675f, 0.5f)); }

PixelRGB<float> polarizeMap(const HueLimits& limits, float a, const PixelRGB<float>& colour) {
    // Decoded to linear light at half scale, so the curves below act on it.
    const auto decode = [](float c) { return clampUnit(std::pow(c, 2.4f) * 0.5f); };
    float h, s, v;
    rgbToHsv(&h, &s, &v, decode(colour.r), decode(colour.g), decode(colour.b));
    const float w = hueWeight(limits, h * kPerDegree);
    const float p1 = clampUnit(smooth(clampUnit(s)));
    const float p2 = clampUnit(smooth(p1));
    const float f = (1.0f - std::exp(-8.0f * v)) * kBrightnessNorm;
    // Saturation is pulled towards a curve that rises to 1 at once, value
    // towards one that stays near 0 until V is close to 1: blues get richer
    // and darker.
    const float ks = std::pow(smooth(p2), 0.25f) * a * w * f;
    const float s2 = s + ks * ((1.0f - std::exp(-32.0f * s)) / (1.0f - std::exp(-32.0f)) - s);
    const float kv = std::pow(smooth(p1), 0.2f) * a * w * f;
    const float v2 = v + kv * ((1.0f - std::exp(32.0f * v)) / (1.0f - std::exp(32.0f)) - v);
    float r, g, b;
    hsvToRgb(&r, &g, &b, h, s2, v2);
    const auto encode = [](float c) { return std::pow(c + c, 0.41666666f); };
    return {encode(r), encode(g), encode(b)};
}

PolarizeEffect::PolarizeEffect() : BakedTableEffect(effect_id::VUSKPolarizeEffect, 1) { setParametersDefault(); }

std::vector<Parameter> PolarizeEffect::defaultParameters() const {
    return {Parameter(kAmount, 0.0f, 100.0f, 0.0f, false, [](float x) { return x; })};
}

bool PolarizeEffect::processImage(EffectCallContext& ctx) {
    if (!hasOutputOfInputSize(ctx)) return false;
    const float a = polarizeAmount(parameters());
    const PixelRGB<float>* src = ctx.inImage->data();
    PixelRGB<float>* dst = ctx.outImage->data();
    table_.withTable(
        {a}, [a](const PixelRGB<float>& c) { return polarizeMap(kPolarizeHues, a, c); },
        [&](const FlatColorTable& lut) {
            forEachPixelIndex(ctx.inImage->width(), ctx.inImage->height(), [&](std::int64_t i) {
                // The table's change is scaled by the amount once more.
                const PixelRGB<float> p = src[i];
                const PixelRGB<float> c = clampValue(p);
                const PixelRGB<float> m = lut.map(c);
                dst[i] = {((m.r - c.r) * a + c.r) + (p.r - c.r), ((m.g - c.g) * a + c.g) + (p.g - c.g),
                          ((m.b - c.b) * a + c.b) + (p.b - c.b)};
            });
        });
    return true;
}

}  // namespace vusk

VUSK_REGISTER_EFFECT(vusk::PolarizeEffect, vusk::effect_id::VUSKPolarizeEffect)
