/*
 * Bakes a per-hue lightness and saturation rule into a colour table and sends the whole image
 * through it. Each call maps the twelve parameters to two closed hue circles, which serve both as
 * the table's key and as the values the rule captures. The rule changes luma first, while the
 * colour is still there to select the hue, and scales the chroma afterwards.
 */
#include "effects/color/BWChannelsEffect.h"

#include <cmath>

#include "color/ColorConversions.h"
#include "color/SCurve.h"
#include "effects/EffectChecks.h"
#include "filters/PixelLoops.h"
#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"

namespace vusk {

namespace {

struct FactorParameter {
    const char* name;
    float min, max;
    // Mapped values at the minimum, the midpoint and the maximum.
    float atMin, atMid, atMax;
};

// The default of 0 is the minimum here, so the factor is 0 and no colour remains. The midpoint 50
// gives 1, which keeps the colour about as it was.
constexpr FactorParameter kSaturation[6] = {
    {"sRed", 0, 100, 0.0f, 1.0f, 2.0f},  {"sYellow", 0, 100, 0.0f, 1.0f, 2.0f}, {"sGreen", 0, 100, 0.0f, 1.0f, 2.0f},
    {"sCyan", 0, 100, 0.0f, 1.0f, 2.4f}, {"sBlue", 0, 100, 0.0f, 1.0f, 2.4f},   {"sViolet", 0, 100, 0.0f, 1.0f, 2.4f},
};
// The default of 0 is the midpoint here and gives the neutral factor 1. A negative factor is valid
// because only its distance from 1 is used, scaled by 0.2.
constexpr FactorParameter kLightness[6] = {
    {"lRed", -100, 100, -0.8f, 1.0f, 2.0f},   {"lYellow", -100, 100, 0.0f, 1.0f, 1.7f},
    {"lGreen", -100, 100, -0.5f, 1.0f, 2.5f}, {"lCyan", -100, 100, -0.5f, 1.0f, 2.5f},
    {"lBlue", -100, 100, -0.8f, 1.0f, 4.0f},  {"lViolet", -100, 100, 0.0f, 1.0f, 2.0f},
};

BWHueFactors readFactors(const EffectParameters& p, const FactorParameter (&list)[6]) {
    BWHueFactors f{};
    for (int i = 0; i < 6; ++i) f[i] = mapParameterValue(p, list[i].name, list[i].atMin, list[i].atMax, list[i].atMid);
    // Red again at index 6 lets the violet sector interpolate back to red without a wrap-around.
    f[6] = f[0];
    return f;
}

}  // namespace

PixelRGB<float> bwChannelsPixel(const BWHueFactors& L, const BWHueFactors& S, PixelRGB<float> p) {
    const float r0 = clampUnit(p.r), g0 = clampUnit(p.g), b0 = clampUnit(p.b);
    float h, s, l;
    rgbToHslNormalized(r0, g0, b0, &h, &s, &l);
    float whole;
    const float f = std::modf(h * 6.0f, &whole);
    // A hue of 0.25 gives 1.5, so n is 1 and f is 0.5, half way from yellow to green. A hue of
    // exactly 1 gives n = 6, where m stays at 6 to remain inside the array.
    const int n = whole < 0.0f ? 0 : (whole > 6.0f ? 6 : static_cast<int>(whole));
    const int m = n + 1 >= 7 ? n : n + 1;

    // Mid tones take the whole lightness change, black and white none, and
    // the change grows with the colour's saturation.
    const float lh = L[n] + (L[m] - L[n]) * f;
    // At l = 0.5 and s = 1, a factor of 2 gives a gain of 1.2 and a factor of -0.8 gives 0.64.
    const float gain = 1.0f + (1.0f - 2.0f * std::fabs(0.5f - l)) * (s * (0.2f * (lh - 1.0f)));

    const float y = 0.299f * r0 + 0.587f * g0 + 0.114f * b0;
    const float cb = 0.5f * b0 - (0.1687f * r0 + 0.3313f * g0);
    const float cr = 0.5f * r0 - 0.4187f * g0 - 0.0813f * b0;
    const float y2 = applySCurveGain(y, gain * gain, gain >= 1.0f ? 1.0f : 0.8f, 0.5f);
    const float r = clampUnit(y2 + 1.402f * cr);
    const float g = clampUnit(y2 - 0.34414f * cb - 0.71414f * cr);
    const float b = clampUnit(y2 + 1.772f * cb);

    // Red to yellow and yellow to green bend the saturation curve so the
    // sector's ends dominate; the other sectors are linear.
    float q;
    // The bend is zero at f = 0, so sectors join without a jump. For factors 0 and 1 at f = 0.5,
    // red to yellow gives about 0.08 and yellow to green about 0.92, so yellow's reach is narrow
    // on both sides. The 0.1 avoids zero over zero at f = 0 in the second case.
    if (n == 0)
        q = ((1.0f - f) * S[0] + f * S[1]) - (S[1] - S[0]) * f * (1.0f - f) / ((1.0f - f) + 0.1f);
    else if (n == 1)
        q = ((1.0f - f) * S[1] + f * S[2]) + (S[2] - S[1]) * f * (1.0f - f) / (f + 0.1f);
    else
        q = S[n] + (S[m] - S[n]) * f;
    const float k = 1.0f * q;

    // Luma is measured again because the clamps above may have changed it. With k = 0 both
    // differences vanish and all three channels equal y3.
    const float y3 = 0.299f * r + 0.587f * g + 0.114f * b;
    const float dB = (b - y3) * 0.565f * k;
    const float dR = (r - y3) * 0.713f * k;
    return {clampUnit(y3 + 1.403f * dR), clampUnit(y3 - 0.344f * dB - 0.714f * dR), clampUnit(y3 + 1.77f * dB)};
}

BWChannelsEffect::BWChannelsEffect() : BakedTableEffect(effect_id::VUSKBWChannelsEffect, 12) { setParametersDefault(); }

std::vector<Parameter> BWChannelsEffect::defaultParameters() const {
    std::vector<Parameter> list;
    for (const auto* group : {&kSaturation, &kLightness})
        for (const FactorParameter& f : *group)
            list.emplace_back(f.name, f.min, f.max, 0.0f, false, [](float x) { return x; });
    return list;
}

bool BWChannelsEffect::processImage(EffectCallContext& ctx) {
    if (!hasOutputOfInputSize(ctx)) return false;
    const BWHueFactors L = readFactors(parameters(), kLightness);
    const BWHueFactors S = readFactors(parameters(), kSaturation);
    // Index 6 is left out because it repeats index 0.
    const std::vector<float> key = {L[0], L[1], L[2], L[3], L[4], L[5], S[0], S[1], S[2], S[3], S[4], S[5]};
    const PixelRGB<float>* src = ctx.inImage->data();
    PixelRGB<float>* dst = ctx.outImage->data();
    table_.withTable(
        key, [L, S](const PixelRGB<float>& c) { return bwChannelsPixel(L, S, c); },
        [&](const FlatColorTable& lut) {
            forEachPixelIndex(ctx.inImage->width(), ctx.inImage->height(), [&](std::int64_t i) {
                // Up to one unit of headroom goes through the table as well,
                // so bright over-range colours turn grey too.
                const PixelRGB<float> p = src[i];
                // A channel of 1.3 is split into 1 and 0.3, looked up separately and added. One of
                // 2.5 becomes 1 and 1, so anything above 2 acts like 2, and negative values act
                // like 0.
                const PixelRGB<float> c = clampValue(p);
                const PixelRGB<float> e = clampValue(PixelRGB<float>(p.r - c.r, p.g - c.g, p.b - c.b));
                const PixelRGB<float> a = lut.map(c), b = lut.map(e);
                dst[i] = {a.r + b.r, a.g + b.g, a.b + b.b};
            });
        });
    return true;
}

}  // namespace vusk

VUSK_REGISTER_EFFECT(vusk::BWChannelsEffect, vusk::effect_id::VUSKBWChannelsEffect)
