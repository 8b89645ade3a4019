// Turns a result into a two-level clipping map so the user sees which
// channels are clipped: in shadow mode channels below 0.01 are black and the
// rest white; in highlight mode channels above 0.99 are white and the rest
// black. An internal effect of the factory, made by the processor's
// post-processing.
#pragma once

#include "processing/OverlayEffects.h"

namespace vusk {

class BlackAndWhiteOverlayPixelsEffect : public OverlayEffect {
public:
    BlackAndWhiteOverlayPixelsEffect();
    ~BlackAndWhiteOverlayPixelsEffect() override = default;

    // True (the default) maps shadow clipping, false highlight clipping.
    void setShadowClipping(bool value) { shadowClipping_ = value; }
    bool shadowClipping() const { return shadowClipping_; }
    // Shadow clipping for overlay_option::kShadowClipping, else highlight.
    void setOverlayOption(int option) override { setShadowClipping(option == overlay_option::kShadowClipping); }

    // May run in place (input and output the same image).
    bool processImage(EffectCallContext& ctx) override;
    // None.
    std::vector<Parameter> defaultParameters() const override { return {}; }

private:
    bool shadowClipping_ = true;
};

}  // namespace vusk
