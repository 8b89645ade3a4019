// The clipping indicator of the result view: a copy of the image with every
// nearly white pixel painted pure red and every nearly black one pure blue,
// each mark switched on separately. An internal effect of the factory, made
// by the processor's post-processing.
#pragma once

#include "processing/OverlayEffects.h"

namespace vusk {

class HotAndColdPixelsEffect : public OverlayEffect {
public:
    HotAndColdPixelsEffect();
    ~HotAndColdPixelsEffect() override = default;

    void setShowColdPixels(bool value) { showColdPixels_ = value; }
    void setShowHotPixels(bool value) { showHotPixels_ = value; }
    // overlay_option::kShowHotPixels and kShowColdPixels, or'd.
    void setOverlayOption(int option) override;

    // May run in place (input and output the same image).
    bool processImage(EffectCallContext& ctx) override;
    // None.
    std::vector<Parameter> defaultParameters() const override { return {}; }

private:
    bool showColdPixels_ = false;
    bool showHotPixels_ = false;
};

}  // namespace vusk
