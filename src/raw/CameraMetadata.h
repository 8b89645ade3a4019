// The camera record a raw file gets at opening.
#pragma once

#include <string>

#include "io/ImageMetadata.h"

class LibRaw;

namespace vusk {

class RawImage;

// What the raw decoder tells of a shot besides its pixels; 0 or empty for
// what the file does not say.
struct CameraShot {
    float aperture = 0.0f, shutter = 0.0f, isoSpeed = 0.0f, focalLength = 0.0f;
    float minFocalLength = 0.0f, maxFocalLength = 0.0f;
    std::string lensMaker, lens;
    // The stored sensor data's size and whether the picture shows them
    // turned by a quarter.
    int rawWidth = 0, rawHeight = 0;
    bool quarterTurn = false;
};

CameraShot cameraShotOf(const LibRaw& raw);

// Fills the record of metadata from the shot and the raw image: as-shot white
// balance, camera names, exposure and lens values, whether a camera profile
// was found, the raw size. Needs the image's maker, model, whiteXY,
// multipliers and the record's dcp set.
void fillCameraMetadata(const RawImage& image, ImageMetadata& metadata, const CameraShot& shot,
                        const std::string& path);
// The same with the shot as LibRaw tells it.
void fillCameraMetadata(const RawImage& image, ImageMetadata& metadata, LibRaw& raw, const std::string& path);

}  // namespace vusk
