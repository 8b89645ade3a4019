// The walk over a Laplacian pyramid that both pyramid denoisers share: build
// to the depth, denoise the coarsest low-pass image (blended toward its
// rebuild from one level deeper when the depth has a fraction), denoise the
// detail levels finest first, raise the finest detail, and collapse.
#pragma once

#include <functional>
#include <memory>

#include "core/ImageData.h"

namespace vusk {

// The pyramid a depth selects: the level count, and the fraction that blends
// the coarsest low-pass image toward its rebuild from one level deeper. A
// fraction of 0.001 or less counts as none; below 2 levels it is unused.
struct LaplacianDepth {
    int levels = 0;
    float fraction = 0.0f;
    bool blended = false;
};
LaplacianDepth laplacianDepth(float depth);

using LevelDenoiser = std::function<void(_ImageData<PixelRGB<float>>&)>;

// A denoiser of a level that is not held as an image: rows(y, out) writes
// the level's row y (its width of samples) into out, as often as asked; it
// returns the denoised level as a new image, made once its own planes are
// done so that the level is never held beside them.
using LevelRows = std::function<void(int, PixelRGB<float>*)>;
using RowsLevelDenoiser =
    std::function<std::shared_ptr<_ImageData<PixelRGB<float>>>(const LevelRows&, int width, int height)>;

// A denoiser of the finest detail level of a two-level pyramid that is
// handed the low-pass image as built beside it: with the input, each detail
// sample can be made again (builtDetailRow) once the level's own samples are
// overwritten, so the level is denoised where it lies.
using FinestDetailDenoiser =
    std::function<void(_ImageData<PixelRGB<float>>& level, const _ImageData<PixelRGB<float>>& coarse)>;

// How the denoises of the levels below the finest run: one after another, or
// side by side when the denoisers may be called from several threads at once
// (each call touches only the level it is given).
enum class CoarseLevels { inTurn, sideBySide };

// Where the finest level, and so the result, is built: in finest (see
// buildLaplacianPyramid), or in the input itself, which the caller then gives
// up (finest is the input): no full-size image beside it.
enum class FinestLevel { apart, inInput };

// The denoised image at the input's size, or null when the input cannot
// hold the depth (or the depth is 0): callers then copy the input. coarsest
// denoises the low-pass images, detail the detail levels; the finest detail
// is scaled around 0.5 by finestGain when the pyramid has several levels.
// The finest level, and so the result, lives in finest when given (see
// buildLaplacianPyramid and finestLevel). On a null return neither finest
// nor the input has been written.
//
// coarsestFromRows, when given, does what coarsest does, for the one low-pass
// image of the input's size a blend at two levels rebuilds: that image is
// then read from the input and the coarser level row by row instead of held,
// so that only the input, the other full-size level and the denoise's own
// planes stay beside each other. The result is the same.
//
// finestDetail, when given, does what detail does for the finest level of a
// two-level pyramid without a blend, apart from the input: it runs first,
// while the low-pass image it is handed is still as built. The result is the
// same.
std::shared_ptr<_ImageData<PixelRGB<float>>> denoiseAcrossPyramid(
    const std::shared_ptr<const _ImageData<PixelRGB<float>>>& input, const LaplacianDepth& depth, float finestGain,
    const LevelDenoiser& coarsest, const LevelDenoiser& detail,
    const std::shared_ptr<_ImageData<PixelRGB<float>>>& finest = nullptr,
    CoarseLevels coarseLevels = CoarseLevels::inTurn, const RowsLevelDenoiser& coarsestFromRows = nullptr,
    FinestLevel finestLevel = FinestLevel::apart, const FinestDetailDenoiser& finestDetail = nullptr);

// The two self-guided passes every pyramid level gets after its denoise:
// radius scale * 0.00099609375 * level width, then half that (sigma 0.0144),
// so reduced inputs and coarse levels are smoothed with small windows.
void smoothPyramidLevel(_ImageData<PixelRGB<float>>& level, float scale);

// The radius-5 self-guided pass a strong setting adds to the rebuilt image;
// each pass counts as Work::FinalPyramidSmoothing of the process.
void finalPyramidSmoothing(_ImageData<PixelRGB<float>>& image);

}  // namespace vusk
