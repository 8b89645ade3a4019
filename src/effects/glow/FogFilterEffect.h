// "VUSKFogFilterEffect": veils the picture in a bright, low-contrast fog made
// from a blurred copy of it; "Amount" sets the strength and the blur at once.
// "FogType" picks an overlay fog (box blurs, an S-curve towards white) or a
// haze (a desaturated, contrast-reduced blur drawn towards light grey).
#pragma once

#include <memory>
#include <vector>

#include "effects/glow/LookHelpers.h"
#include "processing/Effect.h"

namespace vusk {

class FogFilterEffect : public Effect {
public:
    FogFilterEffect();

    bool processImage(EffectCallContext& ctx) override;
    std::string parameterProblem() override;
    std::vector<Parameter> defaultParameters() const override;
    // The region grown by rectMargin on every side, clipped to the rendered
    // image; unchanged without the layer's placement.
    _Rect<int> getInRectForOutRect(_Rect<int> rect) const override;
    _Rect<int> getOutRectForInRect(_Rect<int> rect) const override;

    bool processOverlayFog(std::shared_ptr<const ImageDataRGBf> in, std::shared_ptr<ImageDataRGBf> out,
                           std::shared_ptr<const ImageDataRGBf> second, _Rect<int> region,
                           std::shared_ptr<Image> image);
    bool processHazeFog(std::shared_ptr<const ImageDataRGBf> in, std::shared_ptr<ImageDataRGBf> out,
                        std::shared_ptr<const ImageDataRGBf> second, _Rect<int> region, std::shared_ptr<Image> image);

    // The margin in rendered pixels: 4/255 of the rendered width, times how
    // far the render is zoomed into the picture; 0 without the placement.
    float rectMargin() const;

private:
    static const LookVariantTable<FogFilterEffect> fogTypeTable;
};

}  // namespace vusk
