// "VUSKOrtonFilterEffect": a brightened, blurred copy of the picture is
// multiplied into a brightened version of it, then saturated, lifted by a
// gain curve, given contrast and mixed in by the amount. "OrtonType" picks a
// screen-and-multiply or a power-curve variant.
#pragma once

#include <memory>
#include <vector>

#include "effects/glow/LookHelpers.h"
#include "processing/Effect.h"

namespace vusk {

class OrtonFilterEffect : public Effect {
public:
    OrtonFilterEffect();

    bool processImage(EffectCallContext& ctx) override;
    std::string parameterProblem() override;
    std::vector<Parameter> defaultParameters() const override;
    // The region grown by the largest blur "Softness" can ask for, clipped to
    // the rendered image; unchanged without the layer's placement.
    _Rect<int> getInRectForOutRect(_Rect<int> rect) const override;
    _Rect<int> getOutRectForInRect(_Rect<int> rect) const override;

    bool processScreenMultiply(std::shared_ptr<const ImageDataRGBf> in, std::shared_ptr<ImageDataRGBf> out,
                               std::shared_ptr<const ImageDataRGBf> second, _Rect<int> region,
                               std::shared_ptr<Image> image);
    bool processPowerCurves(std::shared_ptr<const ImageDataRGBf> in, std::shared_ptr<ImageDataRGBf> out,
                            std::shared_ptr<const ImageDataRGBf> second, _Rect<int> region,
                            std::shared_ptr<Image> image);

private:
    static const LookVariantTable<OrtonFilterEffect> ortonTypeTable;

    template <typename Prefilter, typename Blend>
    bool run(const std::shared_ptr<const ImageDataRGBf>& in, std::shared_ptr<ImageDataRGBf> out, bool hasSecond,
             const _Rect<int>& region, const std::shared_ptr<Image>& image, Prefilter prefilter, Blend blend);
};

}  // namespace vusk
