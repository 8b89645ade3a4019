// Puts the input back inside the faces of the source image after an effect
// has written its output: each output channel becomes (out - in) x (1 - m)
// + in with m the soft face mask, so where the mask is 1 the input returns
// exactly. The faces come from the call context's source image, mapped into
// the region being computed.
#pragma once

#include <memory>

#include "processing/Effect.h"

namespace vusk {

// The face switch of the face-aware effects: "Exclude face" 0..1, default 1,
// on above 0.5.
Parameter excludeFaceParameter();
bool isExcludeFaceOn(const EffectParameters& parameters);

class FaceExclusion {
public:
    // Made before the effect writes its output. Without a source image there
    // are no faces to restore and nothing is done; when input and output are
    // one buffer, the input is kept here first.
    FaceExclusion(const EffectCallContext& ctx, bool enabled);

    void apply(EffectCallContext& ctx) const;

private:
    bool enabled_;
    std::shared_ptr<const _ImageData<PixelRGB<float>>> input_;
};

}  // namespace vusk
