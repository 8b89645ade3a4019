// Object removal: the masked pixels of an image are filled with texture from
// the rest of it. The entry cuts a window around the holes, fills a working
// image from it, runs one of the two inpainters and writes the window back.
// Called on a thread of the host's; it blocks until the result is written,
// the run is cancelled or it fails. Trace lines go to the standard output,
// argument errors to the standard error.
#pragma once

#include <cstdint>
#include <memory>

#include "core/ImageData.h"
#include "core/MaskImage.h"

namespace vusk {

enum EImageInpaintStatus : std::int32_t {
    INPAINT_STATUS_OK = 0,
    INPAINT_STATUS_CANCELLED = 1,
    INPAINT_STATUS_CANNOT_INPAINT = 2,
};

enum EImageInpaintMethod : std::int32_t {
    INPAINT_METHOD_CONTOUR = 0,
    // Patch voting over a pyramid, downsampled with half-width 1.0 ...
    INPAINT_METHOD_PATCHMATCH = 1,
    // ... or 2.5. Any other value works as the first, without gradient channels.
    INPAINT_METHOD_PATCHMATCH_WIDE = 2,
};

// mask: pixels of 0.5 or more are holes. quality: 0..1 (clamped with a
// warning). The mask and the output must have the input's size. status is
// part of the interface and neither read nor written.
EImageInpaintStatus inpaint_image(std::shared_ptr<const ImageDataRGBf> inputImage,
                                  std::shared_ptr<ImageDataRGBf> outputImage, std::shared_ptr<const MaskImage> mask,
                                  EImageInpaintMethod method, float quality, std::uint8_t* cancelFlag,
                                  void (*progressCallback)(double, void*), EImageInpaintStatus* status, void* userData);

}  // namespace vusk
