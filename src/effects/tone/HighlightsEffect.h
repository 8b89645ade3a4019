// Darkens or brightens the highlights and lifts or deepens the shadows.
#pragma once

#include "processing/Effect.h"

namespace vusk {

class HighlightsEffect : public Effect {
public:
    HighlightsEffect();
    ~HighlightsEffect() override = default;

    bool processImage(EffectCallContext& ctx) override;
    // "Highlights" and "Shadows", each -100..100, default 0.
    std::vector<Parameter> defaultParameters() const override;
};

}  // namespace vusk
