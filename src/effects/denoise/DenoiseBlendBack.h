// What the fine and coarse denoise effects share: the strength curve of
// their slider, and the blend back toward the input when the processed
// region is a reduced view of a much wider source picture.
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

// Every channel of output moves toward copy by k: (copy - output) * k + output.
void blendBack(const PixelRGB<float>* copy, PixelRGB<float>* output, int width, int height, float k);

}  // namespace vusk
