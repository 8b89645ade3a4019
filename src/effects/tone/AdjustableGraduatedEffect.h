// A graduated filter with two full sets of settings: the top set applies on
// one side of a straight line through the picture, the bottom set on the
// other, and across a band around the line the two blend linearly. The line
// lies in the layer's working canvas, so it stays put in the picture when a
// scaled preview, a region or a cropped view is processed.
//
// Pixels fully on one side are mapped through a 33^3 colour table baked with
// that side's colour step; pixels in the band run the colour step with the
// blended settings. A side's table is refilled only when its settings change.
#pragma once

#include <vector>

#include "effects/BakedColorTable.h"
#include "processing/Effect.h"

namespace vusk {

class AdjustableGraduatedEffect : public Effect {
public:
    AdjustableGraduatedEffect();
    ~AdjustableGraduatedEffect() override = default;

    // Processes the whole input; the region and stop flag are not consulted.
    bool processImage(EffectCallContext& ctx) override;
    std::vector<Parameter> defaultParameters() const override;

    // The colour step of one side: S-curve exposure gain, contrast about 0.5
    // (clamped to 0..1), vibrance, warmth.
    static PixelRGB<float> adjustPixel(PixelRGB<float> in, float gain, float contrast, float vibrance, float warmth);

private:
    // One table per side, keyed by its mapped settings (gain, contrast,
    // vibrance, warmth); a run holds both while it maps, so tiles processed
    // at the same time on this object never map through a table that does
    // not match their settings. Their fills count as Work::TableFill of the
    // effect, part 0 for the top and 1 for the bottom.
    BakedColorTable top_{4, BakedColorTable::kDefaultLutSize, this, 0};
    BakedColorTable bottom_{4, BakedColorTable::kDefaultLutSize, this, 1};
};

}  // namespace vusk
