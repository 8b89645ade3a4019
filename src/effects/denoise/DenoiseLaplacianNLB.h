// The Laplacian-pyramid denoise with the non-local Bayes patch denoiser on
// every level.
#pragma once

#include <memory>

#include "core/ImageData.h"
#include "core/ImageProcessingStatus.h"

namespace vusk {

// Denoises input into output (of the input's size) with the detail gain
// (0..1: the finest detail is raised by 1 + gain / 2, and above 0.5 a final
// radius-5 smoothing runs), the strength (0..1, the noise deviation over
// 100 on the 0..255 scale), the depth (0..3 with a fractional blend) and the
// scale (input width over region width). A depth of 0.001 or less, or an
// input too small for it, copies the input. Input and output may be one
// image, which is then denoised in place with no full-size copy beside it. Calls from several threads run
// side by side, and so do the levels below the finest within one call.
// status (may be null) is asked within every level once a row of its bands
// and after it: a stop throws ImageProcessingStatus::cancelException, output
// part-written.
void denoiseLaplacianNLB(std::shared_ptr<const _ImageData<PixelRGB<float>>> input,
                         std::shared_ptr<_ImageData<PixelRGB<float>>> output, float gain, float strength, float depth,
                         float scale, const ImageProcessingStatus* status = nullptr);

// One level denoised in place, mixed in by t, then smoothed with the two
// guided passes of its width and the scale; status as denoiseLaplacianNLB
// asks it.
void denoiseLevelNLB(_ImageData<PixelRGB<float>>& level, float strength, float scale, float t,
                     const ImageProcessingStatus* status = nullptr);

}  // namespace vusk
