// "VUSKGlowEffect": the bright parts of the picture glow. Pixels whose mean
// lies above a threshold form a mask that is blurred at a reduced size, laid
// over the picture with a screen blend, warmed or cooled and mixed in by the
// amount; channel values above 1 keep their excess on top.
#pragma once

#include <memory>
#include <vector>

#include "core/ImageData.h"
#include "processing/Effect.h"

namespace vusk {

class GlowEffect : public Effect {
public:
    GlowEffect();

    bool processImage(EffectCallContext& ctx) override;
    // Each pixel is read before it is written, and the highlights' excess is
    // kept only for the rows that have any.
    bool writesInPlace() const override { return true; }
    std::vector<Parameter> defaultParameters() const override;
};

// The share of the image size the glow mask is built at for a blur radius of
// radius pixels: a longer side of 512 pixels, but big enough that the reduced
// radius stays at least 7 pixels, and never below 0.4 or above 1.
float glowWorkFactor(int radius, int width, int height);

// The glow of src (channels in [0, 1]) into dst of the same size: scale is the
// picture's width over the region's, threshold the mean brightness a pixel
// must pass, smoothness sets the blur and warmth tints the glowing parts.
// dst may be src: each pixel is read before it is written.
void applyGlow(std::shared_ptr<const ImageDataRGBf> src, std::shared_ptr<ImageDataRGBf> dst, float scale, float amount,
               float smoothness, float threshold, float warmth);

}  // namespace vusk
