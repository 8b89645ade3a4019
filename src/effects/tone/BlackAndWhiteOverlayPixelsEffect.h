// Turns a result into a two-level clipping map so the user sees which
// channels are clipped: in shadow mode channels below 0.01 are black and the
// rest white; in highlight mode channels above 0.99 are white and the rest
// black. Made by the processor's post-processing, not by the effect factory.
#pragma once

#include "processing/Effect.h"

namespace vusk {

// What the processor overlays on its result.
enum OverlayPixelsType : int {
    OverlayPixelsNone = 0,
    OverlayPixelsShadowClipping = 1,
    OverlayPixelsHighlightClipping = 2,
};

class BlackAndWhiteOverlayPixelsEffect : public Effect {
public:
    BlackAndWhiteOverlayPixelsEffect();
    ~BlackAndWhiteOverlayPixelsEffect() override = default;

    // True (the default) maps shadow clipping, false highlight clipping.
    void setShadowClipping(bool value) { shadowClipping_ = value; }
    bool shadowClipping() const { return shadowClipping_; }

    // May run in place (input and output the same image).
    bool processImage(EffectCallContext& ctx) override;
    // None.
    std::vector<Parameter> defaultParameters() const override { return {}; }

private:
    bool shadowClipping_ = true;
};

}  // namespace vusk
