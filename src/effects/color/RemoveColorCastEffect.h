// Colour-cast removal by one of three methods ("RemovalMethod" in steps of
// ten): the opposite of the average colour overlaid on the image; per-channel
// curves that send the darkest, brightest and most neutral pixels to black,
// white and mid-grey; or the opposite of the average recoloured to the
// "Color" hue. The statistics come from the second input when there is one.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "processing/Effect.h"

namespace vusk {

class RemoveColorCastEffect : public Effect {
public:
    using ConstImagePtr = std::shared_ptr<const _ImageData<PixelRGB<float>>>;
    using ImagePtr = std::shared_ptr<_ImageData<PixelRGB<float>>>;
    using Method = std::function<bool(RemoveColorCastEffect*, ConstImagePtr input, ImagePtr output,
                                      ConstImagePtr second, _Rect<int> region, std::shared_ptr<Image> image)>;
    // By "RemovalMethod" / 10, rounded: average, curves, hue.
    static const std::vector<Method> removalMethods;

    RemoveColorCastEffect();

    bool processImage(EffectCallContext& ctx) override;
    std::string parameterProblem() override;
    std::vector<Parameter> defaultParameters() const override;

    bool removeCastAverage(ConstImagePtr input, ImagePtr output, ConstImagePtr second, _Rect<int> region,
                           std::shared_ptr<Image> image);
    bool removeCastCurves(ConstImagePtr input, ImagePtr output, ConstImagePtr second, _Rect<int> region,
                          std::shared_ptr<Image> image);
    bool removeCastWithHue(ConstImagePtr input, ImagePtr output, ConstImagePtr second, _Rect<int> region,
                           std::shared_ptr<Image> image);
};

// The mean colour of the pixels, summed in double; pixels with a channel that
// is not a number are left out. False when no pixel counts.
bool averageColor(const _ImageData<PixelRGB<float>>& image, PixelRGB<float>& average);

// The colour with its CIELAB a and b negated.
PixelRGB<float> oppositeColor(const PixelRGB<float>& colour);

// A curve's control points sorted by x, with points within 1e-4 of their
// neighbour in x merged into one; fewer than two points left is the identity
// (an empty list).
std::vector<std::pair<float, float>> distinctControlPoints(std::vector<std::pair<float, float>> points);

}  // namespace vusk
