// Portrait retouching on every face of the source image: a fixed chain of
// steps (dark circles, shadows and highlights, red eyes, skin smoothing, red
// skin, eyebrows, eye tone, eye sharpening, lips, teeth, eye enlargement,
// face slimming), or instead coloured overlays of the feature masks.
#pragma once

#include <functional>

#include "effects/face/FeatureTone.h"
#include "faces/FaceRecord.h"
#include "processing/Effect.h"

namespace vusk {

// The retouching steps the effect chains; the library's own by default.
struct FaceEffectSteps {
    std::function<void(FaceSource, FaceImage, const FaceList&, float)> darkCircles;
    std::function<void(FaceSource, FaceImage, MaskSource, float, float, float, float)> shadowsHighlights;
    std::function<void(FaceRecord, FaceSource, FaceImage, float)> redEyes;
    std::function<void(FaceSource, FaceImage, const FaceList&, float, float, float, const MaskImage&)> smoothSkin;
    std::function<void(FaceSource, FaceImage, const FaceList&, const MaskImage&, float)> redSkin;
    std::function<void(FaceSource, FaceImage, const FaceList&, float)> eyebrows;
    std::function<void(FaceSource, FaceImage, const FaceList&, float, float)> eyeTone;
    std::function<void(FaceSource, FaceImage, const FaceList&, float, float, float, float)> sharpenEyes;
    std::function<void(FaceSource, FaceImage, const FaceList&, float, float)> lips;
    std::function<void(FaceSource, FaceImage, const FaceList&, float)> teeth;
    std::function<void(const FaceRecord&, FaceSource, FaceImage, float)> enlargeEyes;
    std::function<void(FaceSource, FaceImage, const FaceList&, float, float)> slimFaces;
};

FaceEffectSteps libraryFaceSteps();

class FaceEffect : public Effect {
public:
    FaceEffect();
    explicit FaceEffect(FaceEffectSteps steps);
    ~FaceEffect() override = default;

    void clearCache() override {}
    // Refuses an output of another size than the input; otherwise true, also
    // when the faces cannot be had (logged, the output a copy of the input).
    bool processImage(EffectCallContext& ctx) override;
    // The 31 parameters, none hidden, identity mappings.
    std::vector<Parameter> defaultParameters() const override;
    bool isNeedProcessing() const override { return true; }

private:
    FaceEffectSteps steps_;
};

// How far the eyes of a face may be enlarged without their grown regions
// meeting: 0 up to a gap of three eye widths between the squares, 1 at six.
float eyeEnlargementLimit(const FaceRecord& face);

}  // namespace vusk
