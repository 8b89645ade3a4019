/*
 * Fades an image by baking its colour rule into a table and mapping the pixels through it.
 * processImage copies the input at amount 0; otherwise it turns the parameters into settings and
 * builds the tone curve and, if needed, the contrast power. The rule applies curve, contrast,
 * saturation and toning in that order, and the pixel loop mixes its result with the source by the
 * amount.
 */
#include "effects/film/FadeEffect.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "color/ColorConversions.h"
#include "color/CurveLUT.h"
#include "core/PowLut.h"
#include "effects/EffectChecks.h"
#include "filters/PixelLoops.h"
#include "frame/EffectIds.h"
#include "frame/Globals.h"
#include "processing/EffectFactory.h"

namespace vusk {

namespace {

constexpr char kAmount[] = "Amount";
constexpr char kFade[] = "Fade";
constexpr char kContrast[] = "Contrast";
constexpr char kSaturation[] = "Saturation";
constexpr char kToningRange[] = "ToningRange";
constexpr char kToningHue[] = "ToningHue";
constexpr char kToningSaturation[] = "ToningSaturation";
constexpr std::uint32_t kCurveSteps = 10000;

// The S-curve through (0, 0), (0.5, 0.5) and (1, 1) on the part of x inside
// 0..1; what lies outside is carried over.
float contrastCurve(const PowLut& pow, float x) {
    // Splits x into a part v inside 0..1 and an excess e, so the power never gets a negative base.
    // For example, 1.2 gives v = 1 and e = 0.2 and comes out as 1.2 again.
    const float e = x > 1.0f ? x - 1.0f : std::min(x, 0.0f);
    const float v = x - e;
    // The upper half is the lower one turned about (0.5, 0.5): with exponent 2, 0.25 becomes 0.125
    // and 0.75 becomes 0.875.
    if (v < 0.5f) return 0.5f * pow.pow(2.0f * v) + e;
    return 1.0f - 0.5f * pow.pow(2.0f - 2.0f * v) + e;
}

}  // namespace

PixelRGB<float> fadeToning(const FadeSettings& s, PixelRGB<float> c) {
    c = clampValue(c);
    const float l = (std::max({c.r, c.g, c.b}) + std::min({c.r, c.g, c.b})) / 2.0f;
    const float y = (0.587f * c.g + 0.299f * c.r) + 0.114f * c.b;
    PixelRGB<float> toned;
    hslNormalizedToRgb(s.toningHue, s.toningSaturation, l, &toned.r, &toned.g, &toned.b);
    // Divides by the range, so callers must rule out 0 first, as processImage does with its toning
    // flag. With a range of 0.5, a luma of 0.25 gives a weight of 0.5.
    const float wt = clampUnit(1.0f - y / s.toningRange);
    const float r2 = c.r + (toned.r - c.r) * wt;
    const float g2 = c.g + (toned.g - c.g) * wt;
    const float b2 = c.b + (toned.b - c.b) * wt;
    // Only the chroma of the tinted mix is kept; the colour is rebuilt on the luma y taken before
    // tinting. The result is not clamped here and can leave 0..1.
    const float cb = 0.5f * b2 - (0.3313f * g2 + 0.1687f * r2);
    const float cr = 0.5f * r2 - 0.4187f * g2 - 0.0813f * b2;
    return {y + 1.402f * cr, y - 0.34414f * cb - 0.71414f * cr, y + 1.772f * cb};
}

FadeSettings fadeSettings(const EffectParameters& p) {
    FadeSettings s;
    s.toningHue = mapParameterValue(p, kToningHue, 0.0f, 1.0f);
    s.toningSaturation = mapParameterValue(p, kToningSaturation, 0.0f, 0.75f);
    s.toningRange = mapParameterValue(p, kToningRange, 0.0f, 1.0f, 0.5f);
    s.saturation = mapParameterValue(p, kSaturation, 0.0f, 2.0f, 1.0f);
    s.contrast = mapParameterValue(p, kContrast, -1.0f, 1.0f);
    // The 0.25 ceiling keeps the tone curve's knots in ascending order: the third sits at fade +
    // 0.5, so at most at 0.75, before the last one at 1.
    s.fade = mapParameterValue(p, kFade, 0.0f, 0.25f);
    return s;
}

float fadeContrastExponent(float c) { return c > 0.0f ? 1.0f + std::fabs(c) : 1.0f / (1.0f + std::fabs(c)); }

// The table is keyed by (th, ts, tr, s, c, f); "Amount" is left out, so
// changing it alone never refills the table.
FadeEffect::FadeEffect() : BakedTableEffect(effect_id::VUSKFadeEffect, 6) { setParametersDefault(); }

// Amount starts at 0, so a new effect copies its input although contrast and saturation do not
// start at neutral values.
std::vector<Parameter> FadeEffect::defaultParameters() const {
    const auto identity = [](float x) { return x; };
    return {Parameter(kAmount, 0.0f, 100.0f, 0.0f, false, identity),
            Parameter(kFade, 0.0f, 100.0f, 0.0f, false, identity),
            Parameter(kContrast, -100.0f, 100.0f, 20.0f, false, identity),
            Parameter(kSaturation, -100.0f, 100.0f, -20.0f, false, identity),
            Parameter(kToningRange, 0.0f, 100.0f, 0.0f, false, identity),
            Parameter(kToningHue, 0.0f, 360.0f, 0.0f, false, identity),
            Parameter(kToningSaturation, 0.0f, 100.0f, 50.0f, false, identity)};
}

bool FadeEffect::processImage(EffectCallContext& ctx) {
    if (!hasOutputOfInputSize(ctx)) return false;
    const int width = ctx.inImage->width();
    const int height = ctx.inImage->height();
    const PixelRGB<float>* src = ctx.inImage->data();
    PixelRGB<float>* dst = ctx.outImage->data();
    const float a = mapParameterValue(parameters(), kAmount, 0.0f, 1.0f);
    if (a == 0.0f) {
        if (width > 0 && height > 0) std::copy(src, src + static_cast<std::int64_t>(width) * height, dst);
        return true;
    }
    const FadeSettings s = fadeSettings(parameters());
    const float f = s.fade;
    const float lift = 0.815f * f;
    // The first knot slides along the line from (0, 0.185) to (1, 1): a fade of 0.25 puts it at
    // (0.25, 0.38875).
    const std::vector<float> curve = buildCurveLUT(
        {{f, lift + 0.185f}, {f + 0.3f, lift + 0.33f}, {f + 0.5f, lift + 0.6f}, {1.0f, 1.0f}}, kCurveSteps, 1.0f);
    std::optional<PowLut> pow;
    if (s.contrast != 0.0f) pow.emplace(fadeContrastExponent(s.contrast), defaultLutSize(), defaultLutInterpolate());
    const bool toning = s.toningSaturation > 0.0f && s.toningRange > 0.0f;
    const auto rule = [&](const PixelRGB<float>& z) {
        PixelRGB<float> c{interpolateLUT(curve, z.r), interpolateLUT(curve, z.g), interpolateLUT(curve, z.b)};
        if (pow) c = {contrastCurve(*pow, c.r), contrastCurve(*pow, c.g), contrastCurve(*pow, c.b)};
        if (s.saturation != 1.0f) {
            const float y = (0.587f * c.g + 0.299f * c.r) + 0.114f * c.b;
            c = clampValue(PixelRGB<float>{(c.r - y) * s.saturation + y, (c.g - y) * s.saturation + y,
                                           (c.b - y) * s.saturation + y});
        }
        if (toning) c = fadeToning(s, c);
        return c;
    };
    // A setting that the rule reads but the key lacks would leave a table baked with its old value
    // in use, so a new setting has to be added here too.
    const std::vector<float> key{s.toningHue, s.toningSaturation, s.toningRange, s.saturation, s.contrast, s.fade};
    table_.withTable(key, rule, [&](const FlatColorTable& lut) {
        forEachPixelIndex(width, height, [&](std::int64_t i) {
            const PixelRGB<float> u = src[i];
            // The table gets only the clamped colour, and the excess is added back after mixing. A
            // source of 1.3 mapped to 0.9 at amount 0.5 gives 0.95 + 0.3 = 1.25.
            const PixelRGB<float> pc = clampValue(u);
            const PixelRGB<float> m = lut.map(pc);
            dst[i] = {clampUnit(pc.r + (m.r - pc.r) * a) + (u.r - pc.r),
                      clampUnit(pc.g + (m.g - pc.g) * a) + (u.g - pc.g),
                      clampUnit(pc.b + (m.b - pc.b) * a) + (u.b - pc.b)};
        });
    });
    return true;
}

}  // namespace vusk

VUSK_REGISTER_EFFECT(vusk::FadeEffect, vusk::effect_id::VUSKFadeEffect)
