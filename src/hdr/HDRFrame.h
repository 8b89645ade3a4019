// One frame of an exposure bracket as the HDR steps hand it to each other.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/ImageData.h"
#include "io/ImageMetadata.h"

namespace vusk {

// Copying a frame shares its pixels; alignment and deghosting replace or
// change them in place.
struct HDRFrame {
    // Empty for a frame whose file failed to open.
    std::string path;
    // Linear float RGB; channels may exceed 1.
    std::shared_ptr<_ImageData<PixelRGB<float>>> image;
    std::shared_ptr<const ImageMetadata> metadata;
    // Stops.
    float exposure = 0.0f;
    // Stops, from the pixels.
    float estimatedExposure = 0.0f;
};

// At least one frame, every frame with pixels of frame 0's size: what every
// step that reads all frames with frame 0's size needs.
bool framesShareOneSize(const std::vector<HDRFrame>& frames);

}  // namespace vusk
