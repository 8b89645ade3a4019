// The channel mixer: each output channel is a weighted sum of the three
// input channels plus a constant, mixed on sRGB-encoded values and baked into
// a colour table over the working space.
#pragma once

#include <array>
#include <vector>

#include "effects/color/SrgbTableEffect.h"

namespace vusk {

// Row by row: red weights of red, green, blue, then the constant; the same for
// green and blue. Values are the parameter values over 100.
using ChannelMix = std::array<float, 12>;

// One sRGB colour through the mix, each channel clamped to 0..1.
PixelRGB<float> mixChannels(const ChannelMix& m, const PixelRGB<float>& srgb);

class ChannelMixerEffect : public SrgbTableEffect {
public:
    ChannelMixerEffect();

    // Processes the whole input; the region and stop flag are not consulted.
    bool processImage(EffectCallContext& ctx) override;
    // "RRed", "RGreen", "RBlue", "RConstant", "GRed" ... "BConstant", each -200..200; the identity mix by default.
    std::vector<Parameter> defaultParameters() const override;
};

}  // namespace vusk
