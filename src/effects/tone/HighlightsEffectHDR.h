// Highlights and shadows of an HDR result through the shared develop tone
// steps, the highlights worked up to the image's own brightest level.
#pragma once

#include <memory>
#include <mutex>

#include "filters/DevelopToneBase.h"
#include "processing/Effect.h"

namespace vusk {

class HighlightsEffectHDR : public Effect {
public:
    HighlightsEffectHDR();
    ~HighlightsEffectHDR() override = default;

    // The level comes from the call's second input when it has one.
    bool processImage(EffectCallContext& ctx) override;
    // "Highlights", "Highlights Color" (hidden, not read) and "Shadows", each -100..100, default 0.
    std::vector<Parameter> defaultParameters() const override;

    // The level of the last run that was not a plain copy.
    float lastLevel() const;

private:
    DevelopToneBase tone_;
    // A run rewrites the tone's amounts and level: runs on one object take turns.
    mutable std::unique_ptr<std::mutex> toneMutex_ = std::make_unique<std::mutex>();
};

}  // namespace vusk
