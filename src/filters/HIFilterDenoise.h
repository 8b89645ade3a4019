// The block-matching Walsh-Hadamard denoise of float planes, as the raw
// demosaic paths call it. One run at a time in the process (the tiled-denoise
// lock); the tiled filters are registered before the first run through the
// hook that the compute area fills.
#pragma once

#include <memory>

#include "core/ImageProcessingStatus.h"

namespace vusk {

// Denoises count planes of width x height (sources) into destinations, with
// guide as the block-matching plane. strength scales the removal; fast picks
// the quicker filter. The status is taken and released but never consulted:
// a run cannot be cancelled. Until the tiled filter runs here, every
// destination receives a copy of its source.
void denoiseWithHIFilter(const float* const* sources, const float* guide, float* const* destinations, int count,
                         int width, int height, float strength, std::shared_ptr<ImageProcessingStatus> status,
                         bool fast);

// The compute area's registration of the tiled filters; run under the
// denoise lock before every denoise. Null until that area sets it.
using HIFilterRegistration = void (*)();
void setHIFilterRegistration(HIFilterRegistration registration);

}  // namespace vusk
