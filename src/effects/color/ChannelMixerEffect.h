// The channel mixer: each output channel is a weighted sum of the three
// input channels plus a constant, mixed on sRGB-encoded values and baked into
// a colour table over the working space.
#pragma once

#include <array>
#include <vector>

#include "effects/BakedColorTable.h"
#include "effects/color/SrgbRoundTrip.h"
#include "processing/Effect.h"

namespace vusk {

// Row by row: red weights of red, green, blue, then the constant; the same for
// green and blue. Values are the parameter values over 100.
using ChannelMix = std::array<float, 12>;

// One sRGB colour through the mix, each channel clamped to 0..1.
PixelRGB<float> mixChannels(const ChannelMix& m, const PixelRGB<float>& srgb);

class ChannelMixerEffect : public Effect {
public:
    ChannelMixerEffect();
    ~ChannelMixerEffect() override = default;

    // Processes the whole input; the region and stop flag are not consulted.
    bool processImage(EffectCallContext& ctx) override;
    bool isPerPixel() const override { return true; }
    // "RRed", "RGreen", "RBlue", "RConstant", "GRed" ... "BConstant", each -200..200; the identity mix by default.
    std::vector<Parameter> defaultParameters() const override;

    int tableFillCount() const { return table_.fillCount(); }

private:
    SrgbRoundTrip srgb_;
    BakedColorTable table_{12};
};

}  // namespace vusk
