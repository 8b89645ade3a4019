// Covers an image with one flat colour at an opacity: fully opaque it
// replaces every pixel, below that it mixes the colour in. The factory's
// effect starts transparent; the processor's show-mask overlay makes one from
// the red preset.
#pragma once

#include "processing/OverlayEffects.h"

namespace vusk {

class FillColorEffect : public OverlayEffect {
public:
    // The transparent preset, as stored (no colour conversion).
    FillColorEffect();
    // The preset's sRGB colour converted to TolvaRGB, its opacity as it is;
    // a number outside the presets warns and gives the transparent one.
    explicit FillColorEffect(int preset);
    // "R", "G", "B", "A" as given.
    explicit FillColorEffect(std::vector<Parameter> fillParameters);
    ~FillColorEffect() override = default;

    // The show-mask overlay's option is a preset number: the parameters
    // become those FillColorEffect(preset) starts from.
    void setOverlayOption(int preset) override;

    // May run in place. Nothing is clamped.
    bool processImage(EffectCallContext& ctx) override;
    std::vector<Parameter> defaultParameters() const override { return fillParameters_; }

private:
    std::vector<Parameter> fillParameters_;
};

// The four parameters of the preset, or of the transparent one after a
// warning on standard error.
std::vector<Parameter> fillColorPresetParameters(int preset);

}  // namespace vusk
