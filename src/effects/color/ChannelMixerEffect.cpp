/*
 * Mixes sRGB-encoded channels with a 3 by 4 weight matrix, inside a rule that converts from the
 * working space and back. The mapped weights are both the rule's input and the table's key.
 */
#include "effects/color/ChannelMixerEffect.h"

#include "effects/EffectChecks.h"
#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"

namespace vusk {

namespace {

struct MixParameter {
    const char* name;
    float defaultValue;
};

// The order must match the rows of ChannelMix, because entry i fills mix[i].
constexpr MixParameter kMix[12] = {
    {"RRed", 100.0f}, {"RGreen", 0.0f},    {"RBlue", 0.0f}, {"RConstant", 0.0f}, {"GRed", 0.0f},    {"GGreen", 100.0f},
    {"GBlue", 0.0f},  {"GConstant", 0.0f}, {"BRed", 0.0f},  {"BGreen", 0.0f},    {"BBlue", 100.0f}, {"BConstant", 0.0f},
};

}  // namespace

// With RRed 0.5, RGreen 0.5 and RConstant 0.1, the colour (0.4, 0.8, 0) gets a red of 0.7.
PixelRGB<float> mixChannels(const ChannelMix& m, const PixelRGB<float>& c) {
    return {clampUnit(m[0] * c.r + m[1] * c.g + m[2] * c.b + m[3]),
            clampUnit(m[4] * c.r + m[5] * c.g + m[6] * c.b + m[7]),
            clampUnit(m[8] * c.r + m[9] * c.g + m[10] * c.b + m[11])};
}

ChannelMixerEffect::ChannelMixerEffect() : SrgbTableEffect(effect_id::VUSKChannelMixerEffect, 12) {
    setParametersDefault();
}

std::vector<Parameter> ChannelMixerEffect::defaultParameters() const {
    std::vector<Parameter> list;
    for (const MixParameter& m : kMix)
        list.emplace_back(m.name, -200.0f, 200.0f, m.defaultValue, false, [](float x) { return x; });
    return list;
}

bool ChannelMixerEffect::processImage(EffectCallContext& ctx) {
    if (!hasOutputOfInputSize(ctx)) return false;
    // Without a usable sRGB conversion the image is passed through and the call still succeeds.
    if (!srgb_.valid()) {
        ctx.inImage->copyTo(ctx.outImage);
        return true;
    }
    ChannelMix mix;
    for (int i = 0; i < 12; ++i) mix[i] = mapParameterValue(parameters(), kMix[i].name, -2.0f, 2.0f, 0.0f);
    const SrgbRoundTrip& srgb = srgb_;
    // The conversion is captured by reference, so the rule must not outlive this effect; the
    // weights are copied.
    const auto rule = [&srgb, mix](const PixelRGB<float>& c) { return srgb.toTolva(mixChannels(mix, srgb.toSrgb(c))); };
    table_.mapPixels(std::vector<float>(mix.begin(), mix.end()), rule, ctx.inImage->data(), ctx.outImage->data(),
                     static_cast<std::int64_t>(ctx.inImage->area()));
    return true;
}

}  // namespace vusk

VUSK_REGISTER_EFFECT(vusk::ChannelMixerEffect, vusk::effect_id::VUSKChannelMixerEffect)
