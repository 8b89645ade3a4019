// Darkens or lightens the picture outside a soft-edged shape around a
// movable centre: a rounded rectangle, an ellipse of the frame's aspect or a
// circle, feathered, with an optional brightened centre, following the crop
// either inside it or on the uncropped canvas.
#pragma once

#include "processing/Effect.h"

namespace vusk {

class VignetteEffect : public Effect {
public:
    VignetteEffect();
    ~VignetteEffect() override = default;

    bool processImage(EffectCallContext& ctx) override;
    // "DarkMode" 0..100 (default 10 for the default host, else 0), "Amount"
    // -100..100 0, "Vignette Size" 0..100 50, "Roundness" and "Feather"
    // -100..100 0, "Inner Light" and "CropMode" 0..100 0, "Offset X" and
    // "Offset Y" -100..100 0.
    std::vector<Parameter> defaultParameters() const override;
};

}  // namespace vusk
