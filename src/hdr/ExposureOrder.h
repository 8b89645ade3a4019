// The exposure of every frame of a bracket, in stops, and the frames in
// order from the darkest to the brightest.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "hdr/HDRFrame.h"

namespace vusk {

// One EXIF tag of the frame's metadata as a float (its first component);
// false, value untouched, when the metadata, its EXIF data or the tag is
// missing.
bool readExposureBias(const ImageMetadata* metadata, float& value);
bool readExposureTime(const ImageMetadata* metadata, float& value);
bool readFNumber(const ImageMetadata* metadata, float& value);
bool readIsoSpeed(const ImageMetadata* metadata, float& value);

// Exposures from the camera's compensation tags, else from time and aperture
// at one ISO speed, else (tags missing, equal, or in another order than the
// pixels say) from the pixels; then the frames sorted by exposure. Except for
// compensation tags taken as they are, exposures are relative to frame
// ceil(n / 2) - 1. A frame with fewer pixels than frame 0 is averaged over its
// own pixels.
void assignExposuresAndSort(std::vector<HDRFrame>& frames);

// The readable paths in ascending order of exposure with their exposures, as
// assignExposuresAndSort gives them for 32-pixel-wide thumbnails.
std::pair<std::vector<std::string>, std::vector<float>> getSortedPathsAndEVsFromPaths(
    const std::vector<std::string>& paths);

}  // namespace vusk
