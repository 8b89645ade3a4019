// Lays a texture read from a file over the picture: scaled to the frame
// (covering it or stretched), zoomed, flipped, turned like the picture and
// moved through the layer's crop, then mixed in (towards the texture for
// positive amounts, subtracting it for negative ones). The texture and its
// placement are kept until the path changes.
#pragma once

#include <memory>
#include <string>

#include "processing/Effect.h"

namespace vusk {

class Image;
class ImageComputeUnit;
class MaskComputeUnit;

class TextureOverlayEffect : public Effect {
public:
    TextureOverlayEffect();
    ~TextureOverlayEffect() override;

    // Without a texture path: a copy of the input. A texture that is missing
    // or cannot be opened fails the run with its reason.
    bool processImage(EffectCallContext& ctx) override;
    // A named texture file that is not there.
    std::string parameterProblem() override;
    // "Texture" 0..100 50 (its optional data holds the path), "Amount" and
    // "Zoom" -100..100 50 and 0, "KeepAspectRatio", "FlipH", "FlipV" 0..10 0.
    std::vector<Parameter> defaultParameters() const override;

    // The path of the texture now loaded; empty before the first one opens.
    const std::string& texturePath() const { return texturePath_; }

private:
    // False, keeping the texture loaded before, when path cannot be opened.
    bool loadTexture(const std::string& path);

    std::string texturePath_;
    std::shared_ptr<ImageComputeUnit> imageUnit_;
    std::shared_ptr<MaskComputeUnit> maskUnit_;
    _Size<int> textureSize_{};
    std::shared_ptr<Image> textureImage_;
};

}  // namespace vusk
