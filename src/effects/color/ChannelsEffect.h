// Hue, saturation and lightness per hue family (red, orange, yellow, green,
// aqua, blue, purple, magenta): the eight settings of each kind are spread
// into a smooth curve over the hue circle, the rule works in HSI and is baked
// into a colour table.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "effects/BakedTableEffect.h"

namespace vusk {

// The three curves over the hue circle, 65536 entries each from hue 0 to 360.
struct HueCurves {
    static constexpr int kSize = 65536;
    std::vector<float> hueShift, saturation, lightness;
};

// Curves from the eight mapped values of each kind (hue shift in units of 30
// degrees, saturation factor, lightness factor), in family order.
HueCurves makeHueCurves(const std::array<float, 8>& hue, const std::array<float, 8>& saturation,
                        const std::array<float, 8>& lightness);

// The colour rule baked into the table.
PixelRGB<float> channelsPixel(const HueCurves& curves, const PixelRGB<float>& p);

class ChannelsEffect : public BakedTableEffect {
public:
    // Fewer grid points than the other colour tables: the rule's curves are
    // smooth enough for 32.
    static constexpr int kLutSize = 32;

    ChannelsEffect();

    // Processes the whole input; the region and stop flag are not consulted.
    bool processImage(EffectCallContext& ctx) override;
    bool isPerPixel() const override { return true; }
    // "hRed" ... "hMagenta", "sRed" ... "sMagenta", "lRed" ... "lMagenta", each -100..100, default 0.
    std::vector<Parameter> defaultParameters() const override;
};

}  // namespace vusk
