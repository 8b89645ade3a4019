// The Laplacian-pyramid denoise: every scale of a pyramid of the image goes
// through the tiled patch denoiser and guided filters, and the result is
// mixed into the input separately for luma and for chroma. Also the denoise
// stage of raw development.
#pragma once

#include <cstdint>
#include <memory>

#include "core/ImageData.h"
#include "core/ImageProcessingStatus.h"
#include "effects/denoise/DenoisePyramid.h"

namespace vusk {

// Denoises source into target with the luminosity and colour strengths
// (weights of the denoised luma and chroma, 0..1), the denoiser strength
// (0..1), the boost (pyramid depth 0..3 with a fractional blend) and the
// scale (input width over region width; clamped to [0, 1] it weights the
// whole change). Source and target may be the same image. A boost of 0.001
// or less, or an input too small for the depth, copies source into target.
// Calls on several threads run side by side. status (may be null) is asked
// per tile of every level's denoise and between the levels: a stop throws
// ImageProcessingStatus::cancelException, target part-written.
void denoiseLaplacian(const std::shared_ptr<const _ImageData<PixelRGB<float>>>& source,
                      std::shared_ptr<_ImageData<PixelRGB<float>>>& target, float luminosity, float color,
                      float denoise, float boost, float scale,
                      const std::shared_ptr<ImageProcessingStatus>& status = nullptr);

// One pyramid level denoised in place on all three channels, matched on its
// luma, then smoothed twice with guided filters whose radii follow the level
// width and the scale. t mixes the denoiser's result in.
void denoiseLevelRGB(_ImageData<PixelRGB<float>>& image, float denoise, float scale, float t,
                     const std::shared_ptr<ImageProcessingStatus>& status = nullptr);

// The same for a level read row by row (see RowsLevelDenoiser): the result
// is a new image, made once the denoise's planes are done.
std::shared_ptr<_ImageData<PixelRGB<float>>> denoiseLevelRGBFromRows(
    const LevelRows& rows, int width, int height, float denoise, float scale, float t,
    const std::shared_ptr<ImageProcessingStatus>& status = nullptr);

// The same on the luma only: each pixel keeps its chroma.
void denoiseLevelLuminance(_ImageData<PixelRGB<float>>& image, float denoise, float scale, float t,
                           const std::shared_ptr<ImageProcessingStatus>& status = nullptr);

}  // namespace vusk
