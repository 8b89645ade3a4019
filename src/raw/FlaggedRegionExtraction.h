// Rebuilds green where the flag bytes say it is clipped (bit 1) in an image of
// four-float (or three-float) pixels normalised so that 1.0 is the lowest channel clip level:
// green becomes the mean of red and blue plus the offset measured around each
// clipped area, blended in where the rebuilt value passes half the clip level.
#pragma once

#include <cstdint>
#include <vector>

#include "core/Types.h"
#include "raw/RegionRepair.h"

namespace vusk {

// pixels and flags are width x height; of each pixel red is r, green g and
// blue b, and only g is written. Returns the discs used, in full-resolution
// pixels; with no pixel flagged, or every one, an empty list and no change.
std::vector<RegionDisk> extractFlaggedRegions(PixelARGB<float>* pixels, const std::uint8_t* flags, int width,
                                              int height);
// The same on three-float pixels, with the same result.
std::vector<RegionDisk> extractFlaggedRegions(PixelRGB<float>* pixels, const std::uint8_t* flags, int width,
                                              int height);

}  // namespace vusk
