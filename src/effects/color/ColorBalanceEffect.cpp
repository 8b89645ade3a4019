/*
 * Derives levels from nine sliders and applies them to sRGB-encoded values. processImage turns the
 * sliders into a black point, white point and gamma per channel, then builds a rule that encodes a
 * colour to sRGB, runs applyColorBalanceLevel on the three channels and converts back. The shared
 * colour table runs that rule, keyed by the nine derived levels rather than by the sliders. The
 * derivation works on differences between channels, so moving the three sliders of one tonal range
 * equally leaves the picture unchanged.
 */
#include "effects/color/ColorBalanceEffect.h"

#include <algorithm>
#include <cmath>

#include "effects/EffectChecks.h"
#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"

namespace vusk {

namespace {

// A slider at 100 therefore moves a black or white point by about 0.392.
constexpr float kStep = 0.003921569f;  // one unit of 255
// The base of the midtone gamma: a slider value of 100 multiplies it by 1.41.
constexpr float kGammaBase = 1.41f;
// Far below the rounding step of an ordinary white point: 0.6 minus this is 0.6 again, so the two
// points end up equal and applyColorBalanceLevel takes its threshold branch.
constexpr float kSmallestNormal = 1.1754944e-38f;

// The order matters: colorBalanceLevels reads the channel c of a tonal range at c, 3 + c and 6 +
// c.
constexpr const char* kNames[9] = {"SRed", "SGreen", "SBlue", "MRed", "MGreen", "MBlue", "HRed", "HGreen", "HBlue"};

// The one nearer zero of a like-signed pair becomes 0, the other keeps what
// it has beyond it.
void reducePair(float& a, float& b) {
    // The pair (-1, -0.5) becomes (-0.5, 0); values of opposite sign, or with a zero among them,
    // stay as they are.
    if (a > 0.0f && b > 0.0f) {
        const float m = std::min(a, b);
        a -= m, b -= m;
    } else if (a < 0.0f && b < 0.0f) {
        const float m = std::max(a, b);
        a -= m, b -= m;
    }
}

// Like-signed pulls do not add up, the stronger one wins: (-1, -0.5) gives -1. Otherwise they are
// summed, so (1, -0.4) gives 0.6.
float combine(float a, float b) {
    if (a > 0.0f && b > 0.0f) return std::max(a, b);
    if (a < 0.0f && b < 0.0f) return std::min(a, b);
    return a + b;
}

}  // namespace

// The exponents used by the rule follow from gamma, so slider settings that lead to the same
// levels give the same key.
std::vector<float> ColorBalanceLevels::key() const {
    return {black[0], black[1], black[2], white[0], white[1], white[2], gamma[0], gamma[1], gamma[2]};
}

ColorBalanceLevels colorBalanceLevels(const EffectParameters& p) {
    ColorBalanceLevels levels;
    float s[3], m[3], h[3];
    for (int c = 0; c < 3; ++c) {
        s[c] = getParameterValue(p, kNames[c]);
        m[c] = getParameterValue(p, kNames[3 + c]);
        h[c] = getParameterValue(p, kNames[6 + c]);
    }

    // A positive shadow value lifts the other channels' black points by the
    // part they do not share; a negative one lifts the channel's own.
    float u[3], d[3];
    for (int c = 0; c < 3; ++c) {
        u[c] = s[c] > 0.0f ? s[c] * kStep : 0.0f;
        d[c] = s[c] <= 0.0f ? s[c] * -kStep : 0.0f;
    }
    // With only red shadows at 100, u is (0.392, 0, 0): red keeps 0 while green and blue get
    // 0.392, which darkens those two and leaves a red tint.
    float black[3] = {d[0] + std::max(u[2] - std::min(u[0], u[2]), u[1] - std::min(u[0], u[1])),
                      d[1] + std::max(u[2] - std::min(u[1], u[2]), u[0] - std::min(u[0], u[1])),
                      d[2] + std::max(u[0] - std::min(u[0], u[2]), u[1] - std::min(u[1], u[2]))};
    // Takes out the lift common to all channels, so at least one black point is 0. Three shadow
    // sliders at -100 lift all by 0.392 and end at 0 again.
    const float lowest = std::min({black[0], black[1], black[2]});
    for (int c = 0; c < 3; ++c) levels.black[c] = black[c] - lowest;

    // Highlights mirror the shadows onto the white points.
    float pp[3], v[3];
    for (int c = 0; c < 3; ++c) {
        pp[c] = h[c] > 0.0f ? h[c] * -kStep : 0.0f;
        v[c] = h[c] <= 0.0f ? h[c] * kStep : 0.0f;
    }
    // Only red highlights at 100 give white points of about (0.608, 1, 1), which brightens red; at
    // -100 they give (1, 0.608, 0.608), which brightens the other two.
    float white[3] = {1.0f + pp[0] + std::min(v[1] - std::max(v[0], v[1]), v[2] - std::max(v[0], v[2])),
                      1.0f + pp[1] + std::min(v[0] - std::max(v[0], v[1]), v[2] - std::max(v[1], v[2])),
                      1.0f + pp[2] + std::min(v[0] - std::max(v[0], v[2]), v[1] - std::max(v[1], v[2]))};
    // The smallest distance to 1 is added back to all three, so the highest white point sits at 1.
    const float headroom = std::min({1.0f - white[0], 1.0f - white[1], 1.0f - white[2]});
    for (int c = 0; c < 3; ++c) levels.white[c] = white[c] + headroom;

    // Midtones: whole slider steps only, the shared part of like-signed
    // values cancels, and each channel takes the opposite of the others.
    float mm[3];
    // Truncation is toward zero: 37.9 counts as 0.37 and -37.9 as -0.37.
    for (int c = 0; c < 3; ++c) mm[c] = static_cast<float>(std::trunc(m[c])) * 0.01f;
    if (mm[0] > 0.0f && mm[1] > 0.0f && mm[2] > 0.0f) {
        const float k = std::min({mm[0], mm[1], mm[2]});
        for (float& x : mm) x -= k;
    } else if (mm[0] < 0.0f && mm[1] < 0.0f && mm[2] < 0.0f) {
        const float k = std::max({mm[0], mm[1], mm[2]});
        for (float& x : mm) x -= k;
    }
    float rgR = -mm[0], rgG = -mm[1], rbR = -mm[0], rbB = -mm[2], gbG = -mm[1], gbB = -mm[2];
    reducePair(rgR, rgG);
    reducePair(rbR, rbB);
    reducePair(gbG, gbB);
    // Sliders (100, 50, 0) give exponents (1, 0, -1): the middle channel's own value is cancelled
    // by what red leaves over in their pair.
    const float e[3] = {mm[0] + combine(rgG, rbB), mm[1] + combine(rgR, gbB), mm[2] + combine(rbR, gbG)};
    // Cut down to hundredths, so an exponent of -1 gives 0.70. With sliders in range the exponents
    // stay within -2 to 2 and gamma does not drop below about 0.50, which keeps the reciprocal in
    // processImage finite.
    for (int c = 0; c < 3; ++c)
        levels.gamma[c] = static_cast<float>(std::trunc(std::pow(kGammaBase, e[c]) * 100.0f)) * 0.01f;

    // A black point at or past its white point leaves a hard threshold.
    for (int c = 0; c < 3; ++c)
        if (levels.black[c] >= levels.white[c]) levels.black[c] = levels.white[c] - kSmallestNormal;
    return levels;
}

float applyColorBalanceLevel(float x, float black, float white, float exponent) {
    // Must come before the division by white - black below. A value equal to white counts as 1.
    if (isFloatEqual(black, white)) return white > x ? 0.0f : 1.0f;
    // Clamping first keeps t within 0 to 1, so the power never sees a negative base. With black
    // 0.2 and white 0.8, an input of 0.5 gives 0.5.
    float t = (std::min(std::max(x, black), white) - black) * (1.0f / (white - black));
    if (!isFloatEqual(exponent, 1.0f)) t = std::pow(t, exponent);
    return t;
}

ColorBalanceEffect::ColorBalanceEffect() : SrgbTableEffect(effect_id::VUSKColorBalanceEffect, 9) {
    setParametersDefault();
}

std::vector<Parameter> ColorBalanceEffect::defaultParameters() const {
    std::vector<Parameter> list;
    for (const char* name : kNames) list.emplace_back(name, -100.0f, 100.0f, 0.0f, false, [](float x) { return x; });
    return list;
}

bool ColorBalanceEffect::processImage(EffectCallContext& ctx) {
    if (!hasOutputOfInputSize(ctx)) return false;
    if (!srgb_.valid()) {
        ctx.inImage->copyTo(ctx.outImage);
        return true;
    }
    const ColorBalanceLevels levels = colorBalanceLevels(parameters());
    std::array<float, 3> exponent;
    for (int c = 0; c < 3; ++c) exponent[c] = 1.0f / levels.gamma[c];
    const SrgbRoundTrip& srgb = srgb_;
    // The levels and exponents are copied into the rule, but srgb_ is only referenced, so the rule
    // must not outlive this effect.
    const auto rule = [&srgb, levels, exponent](const PixelRGB<float>& colour) {
        const PixelRGB<float> s = srgb.toSrgb(colour);
        return srgb.toTolva({applyColorBalanceLevel(s.r, levels.black[0], levels.white[0], exponent[0]),
                             applyColorBalanceLevel(s.g, levels.black[1], levels.white[1], exponent[1]),
                             applyColorBalanceLevel(s.b, levels.black[2], levels.white[2], exponent[2])});
    };
    table_.mapPixels(levels.key(), rule, ctx.inImage->data(), ctx.outImage->data(),
                     static_cast<std::int64_t>(ctx.inImage->area()));
    return true;
}

}  // namespace vusk

VUSK_REGISTER_EFFECT(vusk::ColorBalanceEffect, vusk::effect_id::VUSKColorBalanceEffect)
