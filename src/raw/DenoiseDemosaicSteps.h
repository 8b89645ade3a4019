// Steps the Bayer and X-Trans denoising demosaic paths share.
#pragma once

#include <cmath>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "core/ImageProcessingStatus.h"
#include "core/Types.h"
#include "filters/FilterBuffers.h"

namespace vusk {

struct LensCorrectionData;
struct SarvikExifData;

namespace denoise_demosaic {

// A task counts as cancelled only when it has a status whose flag is set.
inline void checkCanceled(const std::shared_ptr<ImageProcessingStatus>& status) {
    if (status) status->throwIfCanceled();
}

// The fourth-root curve that makes sensor noise about even across levels,
// scaled by s; neither direction clamps.
inline float forwardCurve(float v, float s) { return std::sqrt(std::sqrt(65535.0f * v + 1000.0f)) * s * 0.003921569f; }
inline float inverseCurve(float t, float inverseS) {
    const float u = inverseS * t * 255.0f;
    return (((u * u) * u) * u - 1000.0f) * 1.5259022e-05f;
}

// The pixel (R, G, B) with its BT.601 luma replaced by y, its colour
// differences kept.
inline PixelRGB<float> withLuma(float r, float g, float b, float y) {
    const float cb = 0.5f * b - (0.169f * r + 0.331f * g);
    const float cr = 0.5f * r - 0.419f * g - 0.081f * b;
    return {y + 1.402f * cr, y - 0.344f * cb - 0.714f * cr, y + 1.772f * cb};
}

// The four samples of every 2 x 2 block as half-size planes, their
// midrange guide and their denoised versions.
struct QuarterPlanes {
    // Every plane in a pool buffer of its own.
    QuarterPlanes(int halfWidth, int halfHeight);
    // The four source planes one after the other from sources and the four
    // denoised ones from denoised (4 x size() floats each, the caller's); the
    // guide in guidePlane (size() floats) when given, else in a buffer of its
    // own.
    QuarterPlanes(int halfWidth, int halfHeight, float* sources, float* denoisedPlanes, float* guidePlane = nullptr);
    int hw;
    int hh;
    std::size_t size() const { return static_cast<std::size_t>(hw) * hh; }
    float* source[4];
    float* denoised[4];
    float* guide;

private:
    std::vector<std::unique_ptr<FilterBuffer<float>>> owned_;
    float* ownPlane();
};

// Builds the guide (midrange of the four planes) and denoises the four
// planes together with strength noiseLevel * 0.0046; a level of 0 copies
// them. Throws ImageProcessingStatus::cancelException.
void denoiseQuarterPlanes(QuarterPlanes& planes, float noiseLevel,
                          const std::shared_ptr<ImageProcessingStatus>& status);

// The luma plane denoised with strength noiseLevel * 0.0003 into a new plane.
std::unique_ptr<FilterBuffer<float>> denoiseLuma(const float* luma, int width, int height, float noiseLevel,
                                                 const std::shared_ptr<ImageProcessingStatus>& status);

// The whole-plane green-equilibrating demosaic (greenEquilibrateOverwriting)
// of a mosaic that never exists whole: bands of about bandRows rows, each
// with the rows around it that the demosaic reads, are filled by
// fill(rows, y0, y1) with mosaic rows [y0, y1) and demosaiced in a band
// buffer; take(rows, y0, y1) then gets the finished rows [y0, y1), from the
// top down (from the bottom up with upward). Every row equals that of one
// whole-plane call. Throws ImageProcessingStatus::cancelException.
using MosaicRowsFill = std::function<void(float* rows, int y0, int y1)>;
using DemosaicRowsTake = std::function<void(PixelRGB<float>* rows, int y0, int y1)>;
void greenEquilibrateInBands(int width, int height, int redX, int redY, int bandRows, const MosaicRowsFill& fill,
                             const DemosaicRowsTake& take, const std::shared_ptr<ImageProcessingStatus>& status,
                             bool upward = false);

// greenEquilibrateInBands with the bands demosaiced straight into out
// (width x height), no band buffer of pixels: the rows a band's margin
// covers below it are written again by the next band, and those above it,
// finished by the band before, are kept aside and put back.
void greenEquilibrateBandsInto(int width, int height, int redX, int redY, int bandRows, const MosaicRowsFill& fill,
                               PixelRGB<float>* out, const std::shared_ptr<ImageProcessingStatus>& status);

// Develops a copy of pixels with the gains divided out at the as-shot white
// balance of exif and starts the aberration estimate on it, replacing the
// record's estimate. Throws ImageProcessingStatus::cancelException before
// the record is touched, after logging cancelComment when one is given.
void startLensEstimate(const PixelRGB<float>* pixels, int width, int height, const float gains[3],
                       const SarvikExifData& exif, LensCorrectionData& record,
                       const std::shared_ptr<ImageProcessingStatus>& status, const char* cancelComment = nullptr);

}  // namespace denoise_demosaic

// What the X-Trans path logs when its lens stage is cancelled.
inline constexpr char kXTransLensCancelComment[] =
    "CFAXTransDenoiseAndInterpolate: lensCorrection: ImageProcessingStatus::cancelException";

namespace denoise_demosaic {}  // namespace denoise_demosaic

}  // namespace vusk
