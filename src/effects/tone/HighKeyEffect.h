// A bright, airy high-key look: a tone pass (blacks, contrast, saturation),
// a local lift of the luma by a gain read from its edge-preserving smoothing,
// a global high-key curve, a screened glow of the blurred tone pass, and a
// final mix with the input by "Amount". Its five curves are kept one per
// strength, so a repeat run builds none.
#pragma once

#include <cstddef>
#include <memory>

#include "effects/tone/CurveCache.h"
#include "processing/Effect.h"

namespace vusk {

class HighKeyEffect : public Effect {
public:
    HighKeyEffect();
    ~HighKeyEffect() override;

    bool processImage(EffectCallContext& ctx) override;
    // Each output float is written once, from the input float of its own
    // index, the toned picture and the smoothed luma held apart.
    bool writesInPlace() const override { return true; }
    // "Amount", "Glow", "Standard High Key", "Dynamic High Key", "Saturation",
    // "Blacks", "Contrast" and the hidden "Rad", "Eps", "GlowBlur",
    // "GlowContrast".
    std::vector<Parameter> defaultParameters() const override;

private:
    // Each curve built counts as Work::CurveBuild of the effect.
    std::unique_ptr<CurveCache> standardCurves_;
    std::unique_ptr<CurveCache> gainCurves_;
    std::unique_ptr<CurveCache> contrastCurves_;
    std::unique_ptr<CurveCache> glowContrastCurves_;
    std::unique_ptr<CurveCache> blacksCurves_;
};

// The radii of one run over an input width pixels wide taken from a picture
// scale times wider: the glow's box radius and the guided radius of the luma
// smoothing, for the working "GlowBlur" and "Rad".
struct HighKeyRadii {
    int glowBox;
    float guided;
};
HighKeyRadii highKeyRadii(float glowBlur, float rad, float width, float scale);

// The guided filter's sigma for the mapped "Eps" and "Amount".
float highKeySigma(float eps, float amount);

}  // namespace vusk
