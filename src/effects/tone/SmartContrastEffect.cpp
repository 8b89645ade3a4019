/*
 * Applies a contrast rule with three tonal zones through a baked colour table. The six sliders are
 * read into a list in the order of kNames, zonesOf turns that list into pivots and gains, and
 * smartContrastPixel blends the three stretches for one colour. Processing hands the list and the
 * rule to the table together, so whatever the rule depends on has to be in that list.
 */
#include "effects/tone/SmartContrastEffect.h"

#include <cmath>

#include "effects/EffectChecks.h"
#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"

namespace vusk {

namespace {

// The order matters: zonesOf reads amounts at even and pivots at odd positions, and
// defaultParameters gives the odd ones their negative minimum.
constexpr const char* kNames[6] = {"Highlights", "MiddleH", "Midtones", "MiddleM", "Shadows", "MiddleS"};
constexpr double kE = 2.718281828459045;

// A bell that is 1 at x = 0, about 0.16 at 0.5 and below 0.001 at 1.
float zoneWeight(double x) { return clampUnit(static_cast<float>(std::exp(-(x * kE) * (x * kE)))); }

std::vector<float> readValues(const EffectParameters& p) {
    std::vector<float> v;
    for (const char* name : kNames) v.push_back(mapParameterValue(p, name, 0.0f, 1.0f, 0.5f));
    return v;
}

SmartContrastZones zonesOf(const std::vector<float>& v) {
    float h = v[0], m = v[2], s = v[4];
    // A highlight pivot past 1 raises the gain instead; so does a shadow
    // pivot below 0.
    float qH = 2.0f * v[1];
    // With v[1] = 0.75, qH is 1.5: the amount h grows by half and the pivot stays at 1.
    if (qH > 1.0f) {
        h *= qH;
        qH = 1.0f;
    }
    // With v[5] = 0.25, qS is -0.5: s is multiplied by 1.5 and the pivot becomes 0.
    float qS = 2.0f * v[5] - 1.0f;
    if (!(qS >= 0.0f)) {
        s *= 1.0f - qS;
        qS = 0.0f;
    }
    return {qH, v[3], qS, 1.0f + 0.7f * h, 1.0f + 0.7f * m, 1.0f + 0.5f * s};
}

}  // namespace

SmartContrastZones smartContrastZones(const EffectParameters& p) { return zonesOf(readValues(p)); }

PixelRGB<float> smartContrastPixel(const SmartContrastZones& z, const PixelRGB<float>& c) {
    const float mean = (c.r + c.g + c.b) * 0.33333334f;
    const float wS = zoneWeight(mean);
    // The factor 2 makes the midtone bell half as wide as the other two.
    const float wM = zoneWeight(2.0 * (static_cast<double>(mean) - 0.5));
    const float wH = zoneWeight(static_cast<double>(mean) - 1.0);
    // Makes the weights sum to 1, so with all gains at 1 the pivots cancel and a channel within
    // 0..1 keeps its value, apart from rounding.
    const float norm = 1.0f / ((wH + wM) + wS);
    const auto blend = [&](float v) {
        return clampUnit((((v - z.pivotHighlights) * z.gainHighlights + z.pivotHighlights) * wH +
                          ((v - z.pivotMidtones) * z.gainMidtones + z.pivotMidtones) * wM +
                          ((v - z.pivotShadows) * z.gainShadows + z.pivotShadows) * wS) *
                         norm);
    };
    return {blend(c.r), blend(c.g), blend(c.b)};
}

SmartContrastEffect::SmartContrastEffect() : BakedTableEffect(effect_id::VUSKSmartContrastEffect, 6) {
    setParametersDefault();
}

std::vector<Parameter> SmartContrastEffect::defaultParameters() const {
    std::vector<Parameter> list;
    for (int i = 0; i < 6; ++i)
        list.emplace_back(kNames[i], i % 2 ? -100.0f : 0.0f, 100.0f, 0.0f, false, [](float x) { return x; });
    return list;
}

bool SmartContrastEffect::processImage(EffectCallContext& ctx) {
    if (!hasOutputOfInputSize(ctx)) return false;
    const std::vector<float> values = readValues(parameters());
    const SmartContrastZones zones = zonesOf(values);
    table_.mapPixels(
        values, [zones](const PixelRGB<float>& c) { return smartContrastPixel(zones, c); }, ctx.inImage->data(),
        ctx.outImage->data(), static_cast<std::int64_t>(ctx.inImage->area()));
    return true;
}

}  // namespace vusk

VUSK_REGISTER_EFFECT(vusk::SmartContrastEffect, vusk::effect_id::VUSKSmartContrastEffect)
