// "VUSKSoftFocusFilterEffect": a blurred copy of the picture is brightened
// with a screen blend and laid back over the sharp picture. "SoftFocusType"
// picks a screen of picture and blur finished with shadow and highlight
// curves, a self-screen of the blur, or that self-screen with more contrast.
#pragma once

#include <memory>
#include <vector>

#include "effects/glow/LookHelpers.h"
#include "processing/Effect.h"

namespace vusk {

class SoftFocusFilterEffect : public Effect {
public:
    SoftFocusFilterEffect();

    bool processImage(EffectCallContext& ctx) override;
    std::string parameterProblem() override;
    std::vector<Parameter> defaultParameters() const override;

private:
    static const LookVariantTable<SoftFocusFilterEffect> softFocusTypeTable;

    bool processScreen(std::shared_ptr<const ImageDataRGBf> in, std::shared_ptr<ImageDataRGBf> out,
                       std::shared_ptr<const ImageDataRGBf> second, _Rect<int> region, std::shared_ptr<Image> image);
    bool processSelfScreen(std::shared_ptr<const ImageDataRGBf> in, std::shared_ptr<ImageDataRGBf> out,
                           std::shared_ptr<const ImageDataRGBf> second, _Rect<int> region,
                           std::shared_ptr<Image> image);
    bool processSelfScreenContrast(std::shared_ptr<const ImageDataRGBf> in, std::shared_ptr<ImageDataRGBf> out,
                                   std::shared_ptr<const ImageDataRGBf> second, _Rect<int> region,
                                   std::shared_ptr<Image> image);

    // The frame of the three variants; variant selects the blur and the mix.
    bool run(int variant, const std::shared_ptr<const ImageDataRGBf>& in, std::shared_ptr<ImageDataRGBf> out,
             const std::shared_ptr<const ImageDataRGBf>& second, const _Rect<int>& region,
             const std::shared_ptr<Image>& image);
};

// The median luma of image in 1/256 steps, the level of the shadow and
// highlight curves: 0 for a black or one-pixel image.
float medianLuminance(std::shared_ptr<const ImageDataRGBf> image);

}  // namespace vusk
