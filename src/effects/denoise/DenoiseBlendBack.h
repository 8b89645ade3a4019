// What the denoise effects share: the strength curve of the fine and coarse
// sliders, their blend back toward the input when the processed region is a
// reduced view of a much wider source picture, and the pyramid denoisers'
// scale.
#pragma once

#include <string>

#include "processing/Effect.h"

namespace vusk {

// The slider mapped onto 0..1 and raised to 1.5.
float denoiseStrength(const EffectParameters& parameters, const std::string& name);

// 0 while the source picture is wider than 0.9 of the region (every ordinary
// render), growing toward 1 as the source gets narrower than the region.
// Without a source picture or with an empty region the ratio is taken as 1.
float blendBackWeight(const EffectCallContext& ctx);

// The input's width over the region's; 1 for an empty region, which would
// make the scale infinite.
float inputOverRegionScale(const EffectCallContext& ctx);

// Every channel of output moves toward copy by k: (copy - output) * k + output.
void blendBack(const PixelRGB<float>* copy, PixelRGB<float>* output, int width, int height, float k);

}  // namespace vusk
