// Richer vegetation: yellow-green to green-cyan colours (hues 48.7 to 160
// degrees, most near 96.5) may be shifted towards yellow or cyan, get their
// dark channels lifted and their contrast against grey raised; other hues and
// near-grey colours stay. The rule is baked into a colour table.
#pragma once

#include <vector>

#include "core/PowLut.h"
#include "effects/BakedTableEffect.h"
#include "effects/color/HueWeight.h"

namespace vusk {

// The hue limits of the rule in turns: 48.7, 96.5 and 160 degrees.
inline constexpr HueLimits kFoliageHues{0.13527778f, 0.26805556f, 0.44444445f};

// The decoding (2.4) and encoding (1 / 2.4) power tables of the rule, at the
// library's default table size and interpolation.
struct FoliagePowers {
    FoliagePowers();
    PowLut decode;
    PowLut encode;
};

// The colour after the foliage rule with shift (-1..1) and amount (0..1.2).
PixelRGB<float> foliageMap(const FoliagePowers& powers, const HueLimits& limits, float shift, float amount,
                           const PixelRGB<float>& p);

class FoliageEnhanceEffect : public BakedTableEffect {
public:
    FoliageEnhanceEffect();

    // Processes the whole input; the region and stop flag are not consulted.
    bool processImage(EffectCallContext& ctx) override;
    // "Shift" (-100..100) and "Amount" (0..100), both default 0.
    std::vector<Parameter> defaultParameters() const override;
};

}  // namespace vusk
