/*
 * Brightens colours near a chosen hue and darkens those near the opposite one, then adds
 * saturation, contrast and brightness. colorRangeSettings derives all strengths from four sliders,
 * and colorRangeColor is the rule the table runs. Within the rule, colorRangeGain finds a gain
 * from hue, saturation and lightness, shapeColorRangeGain sharpens it, and S-curves apply it to
 * the channels. Over-range results are then pulled back before the chroma is scaled, and the final
 * contrast and brightness come last.
 */
#include "effects/color/ContrastColorRangeEffect.h"

#include <array>
#include <cmath>

#include "color/ColorConversions.h"
#include "color/SCurve.h"
#include "effects/EffectChecks.h"
#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"

namespace vusk {

namespace {

constexpr char kHue[] = "Hue";
constexpr char kColorContrast[] = "Color Contrast";
constexpr char kBrightness[] = "Brightness";
constexpr char kContrast[] = "Contrast";

// Gains at the chosen and at the opposite hue for full colour contrast, per
// 60-degree sector from red.
constexpr std::array<float, 6> kHueGainHigh = {1.8f, 1.4f, 1.7f, 1.8f, 2.0f, 1.8f};
// These are below 1 and so darken, while the gains above exceed 1 and brighten; neighbouring
// entries are interpolated by hue.
constexpr std::array<float, 6> kHueGainLow = {0.28f, 0.45f, 0.35f, 0.35f, 0.28f, 0.45f};
constexpr float kSixtieth = 0.016666668f;
constexpr float kTwoThirds = 0.6666667f;
// The S-curve's pivot, and its stretch for darkening gains.
constexpr float kPivot = 0.5f;
constexpr float kDarkeningScale = 0.8f;
constexpr float kGlobalScale = 0.9f;

// Distance in degrees from the reference hue x to h, across 0/360 where the
// two lie on either side of it.
float hueDistance(float x, float h) {
    // Reference 350 and hue 10 give |350 - 370| = 20. Pairs across the wrap that get no correction
    // are at least 90 degrees apart in truth and measure over 90 here, so colorRangeGain does not
    // mistake them for near ones.
    float correction = 0.0f;
    if (x < 90.0f && h > 270.0f) correction = -360.0f;
    if (x > 270.0f && h < 90.0f) correction = 360.0f;
    return std::fabs(x - (h + correction));
}

// A sector gain scaled with the colour contrast through its midpoint at 50.
float scaledGain(float gain, float cc) {
    // For a gain of 1.8 the midpoint is 1.4: contrast 0 gives 1, 25 gives 1.2, 50 gives 1.4 and
    // 100 gives 1.8.
    const float mid = (gain + 1.0f) * 0.5f;
    return cc < 50.0f ? (mid - 1.0f) * 0.02f * cc + 1.0f : (gain - mid) * 0.02f * (cc - 50.0f) + mid;
}

void applyBrightness(PixelRGB<float>& p, float b) {
    if (b == 1.0f) return;
    p = {applySCurveGain(p.r, b, kGlobalScale, kPivot), applySCurveGain(p.g, b, kGlobalScale, kPivot),
         applySCurveGain(p.b, b, kGlobalScale, kPivot)};
}

void applyContrast(PixelRGB<float>& p, float c) {
    if (c == 1.0f) return;
    const auto f = [c](float x) { return clampUnit((x - 0.5f) * c + 0.5f); };
    p = {f(p.r), f(p.g), f(p.b)};
}

}  // namespace

ColorRangeSettings colorRangeSettings(const EffectParameters& parameters) {
    ColorRangeSettings s;
    // Rounds to whole degrees, so nearby slider positions share a table.
    s.hue = std::floor(getParameterValue(parameters, kHue) + 0.5f);
    const float cc = getParameterValue(parameters, kColorContrast);
    s.colorContrast = cc;
    // Runs from 1 to 1.5 over the slider: 40 gives 1.2 and 100 gives 1.5.
    s.saturation = cc * 0.5f < 50.0f ? cc * 0.5f * 0.01f + 1.0f : (cc * 0.5f - 50.0f) * 0.01f + 1.5f;
    s.brightness = mapParameterValue(parameters, kBrightness, 0.9f, 1.1f, 1.0f);
    s.contrast = mapParameterValue(parameters, kContrast, 0.775f, 1.345f, 1.0f);
    // Reaches 0.4 at 50 and 0.8 at 100. shapeColorRangeGain compares it with 0.4, so its extra
    // power starts just above the middle of the slider.
    s.weight = cc < 50.0f ? cc * 0.008f : (cc - 50.0f) * 0.008f + 0.4f;
    s.oppositeHue = s.hue + 180.0f;
    if (s.oppositeHue >= 360.0f) s.oppositeHue -= 360.0f;
    return s;
}

float colorRangeGain(const ColorRangeSettings& s, float h, float sat, float l) {
    // 1 at the chosen hue through 0 at 90 degrees away to -1 at the opposite.
    float weight = 0.0f;
    const float near = hueDistance(s.hue, h);
    if (near * kSixtieth <= 1.5f) weight = 1.0f - near * kSixtieth * kTwoThirds;
    const float far = hueDistance(s.oppositeHue, h);
    // Both references give 0 at 90 degrees, so the weight has no jump where one takes over from
    // the other. At 45 degrees from the opposite hue it is -0.5.
    if (static_cast<double>(far) * (1.0 / 60.0) <= 1.5) weight = far * kSixtieth * kTwoThirds - 1.0f;

    float sector = 0.0f;
    const float f = std::modf(h / 60.0f, &sector);
    // The remainder maps a hue of 360 to sector 0, and the neighbour of sector 5 is sector 0
    // again. Hue 90 lies halfway between sectors 1 and 2, so its high gain is 1.55.
    const int i = static_cast<int>(sector) % 6, j = (i + 1) % 6;
    const float high = kHueGainHigh[i] + (kHueGainHigh[j] - kHueGainHigh[i]) * f;
    const float low = kHueGainLow[i] + (kHueGainLow[j] - kHueGainLow[i]) * f;
    const float gHigh = scaledGain(high, s.colorContrast), gLow = scaledGain(low, s.colorContrast);
    // Weight 1 selects the high gain, -1 the low gain and 0 their mean.
    const float blend = (gHigh - gLow) * 0.5f * (weight + 1.0f) + gLow;
    // The gain fades to 1 for greys and toward black and white: a blend of 1.8 at saturation 0.5
    // and lightness 0.5 gives 1.4, and at lightness 0.25 only 1.2.
    return ((blend - 1.0f) * sat + 1.0f - 1.0f) * (1.0f - (std::fabs(0.5f - l) + std::fabs(0.5f - l))) + 1.0f;
}

float shapeColorRangeGain(float k, float weight, float* scale) {
    *scale = k >= 1.0f ? 1.0f : kDarkeningScale;
    // The scale above is chosen from the incoming gain, before these steps change it. A gain of
    // 1.2 becomes 1.44; 0.4 becomes 0.28, and about 0.15 once the power applies.
    if (k > 1.0f) k *= k;
    if (k < 0.5f) k *= 0.7f;
    if (kDarkeningScale * 0.5f < weight) k = std::pow(k, 1.5f);
    return k;
}

void desaturateOutOfRange(float& r, float& g, float& b) {
    constexpr float kBound = 1.0039176f;
    constexpr float kBoundSum = 3.0117526f;
    const float m = std::max(r, std::max(g, b));
    if (m <= kBound) return;
    const float sum = g + r + b;
    // A colour this bright has no room to keep its sum within the bound, so it turns white. Past
    // this exit 3m is larger than the sum, so the division below is not by zero.
    if (sum >= kBoundSum) {
        r = g = b = 1.0f;
        return;
    }
    // Squeezes the channels toward each other so that the largest lands on the bound and the sum
    // is kept before clamping. For example, (1.5, 0.5, 0.25) becomes about (1, 0.67, 0.58).
    const float a = (kBoundSum - sum) / (m * 3.0f - sum);
    const float o = kBound - a * m;
    const auto f = [&](float x) { return clampUnit(a * x + o); };
    r = f(r);
    g = f(g);
    b = f(b);
}

PixelRGB<float> colorRangeColor(const ColorRangeSettings& s, const PixelRGB<float>& colour) {
    PixelRGB<float> q = clampValue(colour);
    float h = 0.0f, sat = 0.0f, l = 0.0f;
    rgbToHsl(&h, &sat, &l, q.r, q.g, q.b);
    // Without finite HSL values the colour skips the hue-dependent part and gets only the clamp,
    // contrast and brightness.
    if (std::isfinite(h / 360.0f) && std::isfinite(sat) && std::isfinite(l)) {
        float scale = 1.0f;
        const float k = shapeColorRangeGain(colorRangeGain(s, h, sat, l), s.weight, &scale);
        q = {applySCurveGain(q.r, k, scale, kPivot), applySCurveGain(q.g, k, scale, kPivot),
             applySCurveGain(q.b, k, scale, kPivot)};
        desaturateOutOfRange(q.r, q.g, q.b);

        const float y = q.g * 0.587f + q.r * 0.299f + q.b * 0.114f;
        // Colour differences are scaled around the luma y, so the saturation change leaves greys
        // grey.
        const float cb = (q.b - y) * 0.565f * s.saturation, cr = (q.r - y) * 0.713f * s.saturation;
        q = {cr * 1.403f + y, (y - cb * 0.344f) - cr * 0.714f, cb * 1.77f + y};

        const float cc = s.colorContrast;
        // Small extra boosts that grow with the slider: this gain reaches 1.025 at 100, and the
        // linear contrast f below reaches 1.17.
        const float g2 = cc < 50.0f ? cc * 0.00025000094f + 1.0f : (cc - 50.0f) * 0.00024999856f + 1.0125f;
        q = {applySCurveGain(q.r, g2, kGlobalScale, kPivot), applySCurveGain(q.g, g2, kGlobalScale, kPivot),
             applySCurveGain(q.b, g2, kGlobalScale, kPivot)};
        const float f = cc < 50.0f ? cc * 0.0017000007f + 1.0f : (cc - 50.0f) * 0.0016999984f + 1.085f;
        q = {(q.r - 0.5f) * f + 0.5f, (q.g - 0.5f) * f + 0.5f, (q.b - 0.5f) * f + 0.5f};
    }
    // The chroma and contrast steps above can leave 0 to 1, so the colour is brought back before
    // the final two adjustments.
    q = clampValue(q);
    applyContrast(q, s.contrast);
    applyBrightness(q, s.brightness);
    return q;
}

ContrastColorRangeEffect::ContrastColorRangeEffect() : BakedTableEffect(effect_id::VUSKContrastColorRangeEffect, 4) {
    setParametersDefault();
}

std::vector<Parameter> ContrastColorRangeEffect::defaultParameters() const {
    const auto identity = [](float x) { return x; };
    return {Parameter(kHue, 0.0f, 360.0f, 0.0f, false, identity),
            Parameter(kColorContrast, 0.0f, 100.0f, 0.0f, false, identity),
            Parameter(kBrightness, -100.0f, 100.0f, 0.0f, false, identity),
            Parameter(kContrast, -100.0f, 100.0f, 0.0f, false, identity)};
}

bool ContrastColorRangeEffect::processImage(EffectCallContext& ctx) {
    if (!hasOutputOfInputSize(ctx)) return false;
    const ColorRangeSettings settings = colorRangeSettings(parameters());
    // At colour contrast 0 the input is copied, so hue, brightness and contrast act only once this
    // slider is raised.
    if (settings.colorContrast == 0.0f) {
        ctx.inImage->copyTo(ctx.outImage);
        return true;
    }
    const BaseLUTMapper::Rule rule = [settings](const PixelRGB<float>& c) { return colorRangeColor(settings, c); };
    // The remaining settings, saturation, weight and the opposite hue, are computed from hue and
    // colour contrast, so these four values identify the table.
    table_.mapPixels({settings.hue, settings.colorContrast, settings.brightness, settings.contrast}, rule,
                     ctx.inImage->data(), ctx.outImage->data(), static_cast<std::int64_t>(ctx.inImage->area()));
    return true;
}

}  // namespace vusk

VUSK_REGISTER_EFFECT(vusk::ContrastColorRangeEffect, vusk::effect_id::VUSKContrastColorRangeEffect)
