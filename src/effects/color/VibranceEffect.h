// Raises or lowers colourfulness through a colour table of vibrancePixel,
// refilled when the strength changes.
#pragma once

#include "effects/BakedColorTable.h"
#include "processing/Effect.h"

namespace vusk {

class VibranceEffect : public Effect {
public:
    VibranceEffect();
    ~VibranceEffect() override = default;

    // Processes the whole input; the region and stop flag are not consulted.
    bool processImage(EffectCallContext& ctx) override;
    // "Vibrance", -100..100, default 0.
    std::vector<Parameter> defaultParameters() const override;

    int tableFillCount() const { return table_.fillCount(); }

private:
    BakedColorTable table_{1};
};

// The mapped strength: -100..0 onto -1..0, 0..100 onto 0..0.6.
float vibranceAmount(const EffectParameters& parameters);

}  // namespace vusk
