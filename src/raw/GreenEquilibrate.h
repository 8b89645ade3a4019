// The Bayer demosaic of raw development: green equilibration on an
// sRGB-encoded copy, a bilinear start, a directional green refinement and
// red/blue from colour differences. Bayer geometry: redX, redY (0 or 1) are the
// column and row of the red site in the 2 x 2 tile; planes are row-major.
#pragma once

#include <memory>

#include "core/ImageProcessingStatus.h"
#include "core/Types.h"

namespace vusk {

// Demosaics the linear plane raw (width x height, only read) into out, in the
// same linear scale. Reads "RAW.greenEquilibrate" (default 2.0; 0 or less
// skips the green balance). Planes under 8 x 2 sites get the clamped bilinear
// demosaic only. Throws ImageProcessingStatus::cancelException.
void greenEquilibrate(const float* raw, PixelRGB<float>* out, int width, int height, int redX, int redY,
                      std::shared_ptr<ImageProcessingStatus> status);

// greenEquilibrate with the caller's memory: plane is encoded in place (and
// left so), scratch holds 2 x width x height floats for the other working
// planes. The result is greenEquilibrate's.
void greenEquilibrateInPlace(float* plane, PixelRGB<float>* out, int width, int height, int redX, int redY,
                             std::shared_ptr<ImageProcessingStatus> status, float* scratch);

// greenEquilibrate in the least memory: plane is the working plane
// throughout (its values are lost), greens ((width + 1) / 2 x height floats)
// the only other one. The result is greenEquilibrate's.
void greenEquilibrateOverwriting(float* plane, PixelRGB<float>* out, int width, int height, int redX, int redY,
                                 std::shared_ptr<ImageProcessingStatus> status, float* greens);

// Evens out the greens of plane in flat neighbourhoods, in place.
void suppressGreenImbalance(float* plane, int width, int height, float threshold, int redX, int redY);

// Bilinear demosaic of plane into out (output first), every mean taken over
// the neighbours inside the plane. Needs at least 2 x 2 sites; a 1-site side
// is treated as replicated. Throws ImageProcessingStatus::cancelException.
void demosaicBayerBilinear(PixelRGB<float>* out, const float* plane, int width, int height, int redX, int redY,
                           std::shared_ptr<ImageProcessingStatus> status);

// Sets R and B of out from the colour-difference plane diff and out's G.
void interpolateRedBlueByDifference(PixelRGB<float>* out, const float* diff, int width, int height, int redX, int redY,
                                    std::shared_ptr<ImageProcessingStatus> status);

// Scales the greens of even and odd rows to their common mean; provided.
void balanceGreenMeans(float* plane, int width, int height, int redX, int redY);

// X-Trans mosaic (pattern [y mod 6][x mod 6]) to RGB by 3 x 3 neighbourhood
// averages; no cancellation.
void interpolateXTransFast(const float* plane, PixelRGB<float>* target, int width, int height,
                           const char pattern[6][6]);

}  // namespace vusk
