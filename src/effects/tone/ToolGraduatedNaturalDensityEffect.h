// The graduated filter tool: a straight line through the picture, moved and
// turned at will, gives one side the "Top" exposure and the other the
// "Bottom" exposure, blended across a band of adjustable width. The line lies
// in the layer's working canvas.
#pragma once

#include <vector>

#include "processing/Effect.h"

namespace vusk {

class ToolGraduatedNaturalDensityEffect : public Effect {
public:
    ToolGraduatedNaturalDensityEffect();
    ~ToolGraduatedNaturalDensityEffect() override = default;

    // Processes the whole input; the region and stop flag are not consulted.
    bool processImage(EffectCallContext& ctx) override;
    // "Top", "Bottom" (-100..100, 0), "Blend" (0..200, 25), "HorizontalShift", "VerticalShift" (0..100, 50),
    // "Rotation" (-180..180, 0).
    std::vector<Parameter> defaultParameters() const override;
};

}  // namespace vusk
