// The noise-reducing demosaic paths of raw development. Both work in a
// fourth-root, noise-stabilising domain: the colour comes from a demosaic of
// four denoised quarter-size planes, the luma from the undenoised demosaic
// (optionally moved towards its denoised version). Given a lens record, the
// result is developed with the as-shot white balance and handed to the
// automatic chromatic-aberration estimate, whose future lands in the record.
#pragma once

#include <memory>

#include "core/ImageProcessingStatus.h"
#include "core/Types.h"

namespace vusk {

struct LensCorrectionData;
struct NoiseProfile;
struct SarvikExifData;

// Bayer plane raw (width x height, white-balanced, 1.0 = 65535 sensor units;
// red site at (redX, redY) of the 2 x 2 tile) into out, in the same scale.
// noiseLevel > 0. whtDenoise moves the luma 70 % towards its denoised
// version. exif (the as-shot gains and white balance) is read only for the
// lens stage. Throws ImageProcessingStatus::cancelException; out then holds
// partial data and the record keeps its previous estimate.
void CFABayerDenoiseAndInterpolate(const float* raw, PixelRGB<float>* out, int width, int height, int redX, int redY,
                                   float noiseLevel, const NoiseProfile* noiseProfile,
                                   std::shared_ptr<ImageProcessingStatus> status, bool whtDenoise,
                                   LensCorrectionData* lensCorrection, const SarvikExifData* exif);

// X-Trans plane raw (pattern [y mod 6][x mod 6]) into out: luma of the full
// interpolation, blended 65 % towards its denoised version when denoiseLuma
// is set, chroma of the denoised half-size rendering, separated in the
// camera profile's matrix to the working primaries (identity without a
// profile). Throws ImageProcessingStatus::cancelException; a cancel of the
// lens stage is logged once first, with out complete.
void CFAXTransDenoiseAndInterpolate(const float* raw, PixelRGB<float>* out, int width, int height,
                                    const char pattern[6][6], float noiseLevel,
                                    std::shared_ptr<ImageProcessingStatus> status, bool denoiseLuma,
                                    LensCorrectionData* lensCorrection, const SarvikExifData& exif);
// The same result with raw as the one working plane: it is overwritten once
// the interpolation has read it. Besides out, only band-sized buffers (and
// the denoised luma when asked for) are taken.
// The same result with the raw plane in out's own memory (its first
// width x height floats). At noise level 0 nothing frame-sized is taken
// besides out; above it, one plane of width x height floats (and the
// denoised luma when asked for).
void CFAXTransDenoiseAndInterpolateOverPlane(PixelRGB<float>* out, int width, int height, const char pattern[6][6],
                                             float noiseLevel, std::shared_ptr<ImageProcessingStatus> status,
                                             bool denoiseLuma, LensCorrectionData* lensCorrection,
                                             const SarvikExifData& exif);
void CFAXTransDenoiseAndInterpolateInPlace(float* raw, PixelRGB<float>* out, int width, int height,
                                           const char pattern[6][6], float noiseLevel,
                                           std::shared_ptr<ImageProcessingStatus> status, bool denoiseLuma,
                                           LensCorrectionData* lensCorrection, const SarvikExifData& exif);

}  // namespace vusk
