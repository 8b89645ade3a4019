// Softens portrait skin: weakens image detail in three bands whose widths
// follow the portrait size (or the first detected face), only where a soft
// skin-colour mask finds skin. The mask is kept in a small cache per effect.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "core/Detections.h"
#include "core/ImageData.h"
#include "processing/Effect.h"

namespace vusk {

// The faces of a developed image as the softener uses them.
struct SkinSoftenerFaces {
    // In the developed image's pixels, in detection order.
    std::vector<FaceLandmarks> faces;
    // The jaw width of the first face, in the developed image's pixels.
    float firstJawWidth = 0.0f;
    // The faces' skin mask at the developed image's size; may be null.
    std::shared_ptr<const _ImageData<float>> skinMask;
};

using SkinSoftenerFaceFinder =
    std::function<std::shared_ptr<const SkinSoftenerFaces>(std::shared_ptr<const _ImageData<PixelRGB<float>>>)>;

class SkinSoftenerEffect : public Effect {
public:
    SkinSoftenerEffect();
    // The faces come from the library's face detection cache, or from another finder.
    explicit SkinSoftenerEffect(SkinSoftenerFaceFinder findFaces);
    ~SkinSoftenerEffect() override;

    void clearCache() override;
    // Refuses an output of another size than the input; otherwise true.
    bool processImage(EffectCallContext& ctx) override;
    std::vector<Parameter> defaultParameters() const override;
    // True whenever one of the three amounts exists, whatever its value.
    bool isNeedProcessing() const override;

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

// The four blur sigmas of a portrait size P in pixels, each at least 1.01
// times the one before.
void skinSoftenerSigmas(const Effect& effect, float portraitSize, float (&sigma)[4]);
// The small, medium and large band amounts: the parameters x the amount
// factor x -0.01 (negative amounts remove detail).
void skinSoftenerAmounts(const Effect& effect, float (&amounts)[3]);

}  // namespace vusk
