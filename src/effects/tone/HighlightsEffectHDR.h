// Highlights and shadows of an HDR result, with the highlights' colour kept apart.
#pragma once

#include "processing/Effect.h"

namespace vusk {

class HighlightsEffectHDR : public Effect {
public:
    HighlightsEffectHDR();
    ~HighlightsEffectHDR() override = default;

    bool processImage(EffectCallContext& ctx) override;
    // "Highlights", "Highlights Color" (hidden) and "Shadows", each -100..100, default 0.
    std::vector<Parameter> defaultParameters() const override;
};

}  // namespace vusk
