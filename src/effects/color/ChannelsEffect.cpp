/*
 * Shifts hue, saturation and lightness by colour family, using three curves sampled over the hue
 * circle. Each call maps 24 parameters to eight values per kind, turns them into curves and hands
 * a rule that reads them to the colour table. The rule works in HSI, looks up all three curves at
 * one index and converts back.
 */
#include "effects/color/ChannelsEffect.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "color/ColorConversions.h"
#include "color/SCurve.h"
#include "effects/EffectChecks.h"
#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"

namespace vusk {

namespace {

// The position in this list ties a family to anchor 2 * i, and the name forms the end of its
// parameter names.
constexpr const char* kFamilies[8] = {"Red", "Orange", "Yellow", "Green", "Aqua", "Blue", "Purple", "Magenta"};
// Each family sits at an even anchor, the mean of two neighbours at the odd
// anchor between them; red closes the circle at 360 (and once more past it,
// so every hue up to 360 finds a segment).
constexpr float kAnchors[18] = {0, 30, 39, 50, 54, 69, 90, 141, 167, 194, 217, 269, 285, 308, 324, 334, 360, 361};
constexpr float kCurveStep = 0.0054932479f;  // 360 / 65535 degrees
constexpr float kPerDegree = 0.0027777778f;  // 1 / 360

struct Point {
    float x, y;
};

// y at x on the polyline through the points (sorted by x): the first segment
// with x_j <= x < x_j+1; outside them, the nearer end.
float interpolatePiecewiseLinear(const Point* points, int count, float x) {
    // The half-open test gives a shared point to the segment on its right. Anchors must rise
    // strictly, or a segment could have no width to divide by.
    for (int j = 0; j + 1 < count; ++j)
        if (points[j].x <= x && x < points[j + 1].x)
            return points[j].y + (x - points[j].x) / (points[j + 1].x - points[j].x) * (points[j + 1].y - points[j].y);
    return x < points[0].x ? points[0].y : points[count - 1].y;
}

// With red at 1 and orange at 0, the curve is 1 at 0 degrees, 0.5 at 30 and 0 at 39, so hue 15
// gets 0.75.
std::vector<float> makeCurve(const std::array<float, 8>& family) {
    float v[10];
    for (int i = 0; i < 8; ++i) v[i] = family[i];
    // The ninth point is red at 360 degrees. Its odd neighbour at 361 averages v[8] and v[9], so
    // both must hold red to keep the curve level there.
    v[8] = v[9] = family[0];
    Point points[18];
    for (int i = 0; i < 9; ++i) {
        points[2 * i] = {kAnchors[2 * i], v[i]};
        points[2 * i + 1] = {kAnchors[2 * i + 1], (v[i] + v[i + 1]) * 0.5f};
    }
    std::vector<float> curve(HueCurves::kSize);
    for (int k = 0; k < HueCurves::kSize; ++k)
        curve[k] = interpolatePiecewiseLinear(points, 18, static_cast<float>(k) * kCurveStep);
    return curve;
}

// Joins the kind letter and the family, as in "hRed". The caller's atMid is the value that changes
// nothing: 0 for hue, 1 for saturation and lightness.
std::array<float, 8> readKind(const EffectParameters& p, char kind, float atMin, float atMid, float atMax) {
    std::array<float, 8> values{};
    for (int i = 0; i < 8; ++i)
        values[i] = mapParameterValue(p, std::string(1, kind) + kFamilies[i], atMin, atMax, atMid);
    return values;
}

}  // namespace

HueCurves makeHueCurves(const std::array<float, 8>& hue, const std::array<float, 8>& saturation,
                        const std::array<float, 8>& lightness) {
    return {makeCurve(hue), makeCurve(saturation), makeCurve(lightness)};
}

PixelRGB<float> channelsPixel(const HueCurves& curves, const PixelRGB<float>& p) {
    float h, s, i;
    rgbToHsi(&h, &s, &i, p.r, p.g, p.b);
    constexpr int n = HueCurves::kSize;
    // One index from the unshifted hue serves all three curves.
    const float t = std::trunc(static_cast<float>(n - 1) * h * kPerDegree);
    // The order of the tests sends a NaN to index 0 as well, so the cast only sees values within
    // the curve.
    const int idx = t > 0.0f ? (t < static_cast<float>(n - 1) ? static_cast<int>(t) : n - 1) : 0;
    // The hue curve holds -1..1, so a colour turns by at most 30 degrees.
    const float h2 = h + 30.0f * curves.hueShift[idx];
    const float s2 = s * curves.saturation[idx];
    // The lightness change fades out towards white and for greys.
    const float gain = 1.0f + std::sqrt(s) * ((curves.lightness[idx] - 1.0f) * (1.0f - i * i * i * i));
    const bool brighter = gain > 1.0f;
    const float g2 = 1.0f + (gain - 1.0f) * (brighter ? 0.25f : 0.4f);
    const float i2 = applySCurveGain(i, g2, brighter ? 1.0f : 0.9f, 0.5f);
    float r, g, b;
    hsiToRgb(&r, &g, &b, h2, s2, i2);
    return {clampUnit(r), clampUnit(g), clampUnit(b)};
}

// The 24 is the length of the key built in processImage, three kinds of eight families.
ChannelsEffect::ChannelsEffect() : BakedTableEffect(effect_id::VUSKChannelsEffect, 24, kLutSize) {
    setParametersDefault();
}

std::vector<Parameter> ChannelsEffect::defaultParameters() const {
    std::vector<Parameter> list;
    for (char kind : {'h', 's', 'l'})
        for (const char* family : kFamilies)
            list.emplace_back(std::string(1, kind) + family, -100.0f, 100.0f, 0.0f, false, [](float x) { return x; });
    return list;
}

bool ChannelsEffect::processImage(EffectCallContext& ctx) {
    if (!hasOutputOfInputSize(ctx)) return false;
    const auto hue = readKind(parameters(), 'h', -1.0f, 0.0f, 1.0f);
    const auto saturation = readKind(parameters(), 's', 0.0f, 1.0f, 2.0f);
    const auto lightness = readKind(parameters(), 'l', 0.0f, 1.0f, 1.75f);
    std::vector<float> key;
    for (const auto* kind : {&hue, &saturation, &lightness}) key.insert(key.end(), kind->begin(), kind->end());
    // The rule holds the curves through a shared pointer, so copying it does not copy three large
    // vectors and it keeps them alive by itself.
    const auto curves = std::make_shared<const HueCurves>(makeHueCurves(hue, saturation, lightness));
    table_.mapPixels(
        key, [curves](const PixelRGB<float>& c) { return channelsPixel(*curves, c); }, ctx.inImage->data(),
        ctx.outImage->data(), static_cast<std::int64_t>(ctx.inImage->area()));
    return true;
}

}  // namespace vusk

VUSK_REGISTER_EFFECT(vusk::ChannelsEffect, vusk::effect_id::VUSKChannelsEffect)
