// The camera record a raw file gets at opening.
#pragma once

#include <string>

#include "io/ImageMetadata.h"

class LibRaw;

namespace vusk {

class RawImage;

// Fills the record of metadata from LibRaw and the raw image: as-shot white
// balance, camera names, exposure and lens values, whether a camera profile
// was found, the raw size. Needs the image's maker, model, whiteXY,
// multipliers and the record's dcp set.
void fillCameraMetadata(const RawImage& image, ImageMetadata& metadata, LibRaw& raw, const std::string& path);

}  // namespace vusk
