// The Laplacian-pyramid denoise entry point of the noise-reduction effects.
#pragma once

#include <memory>

#include "core/ImageData.h"

namespace vusk {

// Denoises source into target with the luminosity and colour strengths, the
// denoise amount, the boost and the preview scale. Source and target may be
// the same image. Calls of the whole library run one at a time.
void denoiseLaplacian(const std::shared_ptr<const _ImageData<PixelRGB<float>>>& source,
                      std::shared_ptr<_ImageData<PixelRGB<float>>>& target, float luminosity, float color,
                      float denoise, float boost, float scale);

}  // namespace vusk
