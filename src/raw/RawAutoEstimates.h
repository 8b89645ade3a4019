// The automatic estimates of a raw opening, started in the background against
// the camera's embedded preview: the exposure that makes a plain development
// look like the preview, and the distortion amount and scale of the lens when
// no lens profile is known.
#pragma once

#include <cstdint>
#include <memory>

#include "core/ImageData.h"
#include "core/ImageProcessingStatus.h"
#include "io/ImageMetadata.h"
#include "raw/RawImageData.h"

namespace vusk {

// Stores in exif.autoTone the future of the tone task. An empty reference
// starts nothing: the stored future is not valid.
void detectRawAutoToneInfo(const SarvikExifData& exif, std::shared_ptr<RawImageData> rawData,
                           std::shared_ptr<const _ImageData<PixelRGB<float>>> reference);

// Stores in exif.lensCorrection.autoDetected.distortion the future of the
// distortion task; without a reference it delivers {0, 1}.
void detectRawAutoLensDistortion(const SarvikExifData& exif, std::shared_ptr<RawImageData> rawData,
                                 std::shared_ptr<const _ImageData<PixelRGB<float>>> reference,
                                 std::shared_ptr<ImageProcessingStatus> status);

// The exposure (stops, within [-2, 2]) that brings developed, through the
// default tone curve, closest to reference; contrast is always 0. Both images
// need at least one row and one column.
void estimateExposureBias(std::shared_ptr<const _ImageData<PixelRGB<float>>> developed,
                          std::shared_ptr<const _ImageData<PixelRGB<float>>> reference, float& exposureBias,
                          float& contrast);

// The grid size of the fit: A's aspect, at most 256 a side, no larger than
// either image.
_Size<int> exposureGridSize(_Size<int> developed, _Size<int> reference);

// Cell means of the largest clamped channel (NaN counts 0), smoothed over
// 21 x 21 cells. gridWidth <= width and gridHeight <= height.
void buildMaxChannelGrid(const PixelRGB<float>* pixels, float* grid, std::int32_t width, std::int32_t height,
                         std::int32_t gridWidth, std::int32_t gridHeight);

// What the exposure search reads: the exposure being tried and both grids.
struct ExposureFitContext {
    const float* exposure;
    std::int32_t gridHeight;
    std::int32_t gridWidth;
    const float* developed;
    const float* reference;
};

// v rendered again after scaling its linear light by k: sRGB decode, the
// default tone curve undone, times k, the curve and the encode applied.
float exposeThroughToneCurve(float v, float k);

// Mean squared difference between the developed grid exposed by
// *context.exposure and the reference grid; NaN for an empty grid.
double exposureMatchError(const ExposureFitContext& context);

// Bisection on the slope of exposureMatchError over [lo, hi]; *exposure must
// be what context.exposure points to. Left as it is when hi - lo <= step.
void bisectExposure(const ExposureFitContext& context, float lo, float hi, float step, float* exposure);

}  // namespace vusk
