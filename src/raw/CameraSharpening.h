// The structure (local contrast) and sharpening defaults a camera profile may
// carry, applied to a developed RGB image in place: a structure boost against
// a guided-filter base, then a luminance sharpening whose halos are limited
// through an edge mask.
#pragma once

#include <cstdint>
#include <memory>

#include "core/ImageData.h"
#include "core/Types.h"
#include "profiles/CamerasProfiles.h"

namespace vusk {

// The structure stage when structureLevel is present, then the sharpening
// stage when sharpenLevel is present; a level of 1 or less gives amount 0 and
// no values change nothing. A null image or profile is ignored.
void applyCameraSharpening(std::shared_ptr<_ImageData<PixelRGB<float>>> image,
                           std::shared_ptr<CamerasProfiles::profile_t> profile);

// destination = base + k * (source - base), base the guided filter of the
// source with a radius proportional to the width; k runs from 1 at amount 0
// to 1.78 at amount 0.13. source and destination are distinct.
void enhanceStructure(const PixelRGB<float>* source, PixelRGB<float>* destination, std::int32_t width,
                      std::int32_t height, float amount, float radius, float eps);

// Sharpens the luminance against a blur of the truncated radius, with large
// steps damped, keeps the source chroma, blends by an edge mask of the red
// channel and clamps to [0, 1]. Prints "<width>x<height> <amount>, <radius>"
// to standard output. source and destination are distinct.
void sharpenLuminance(const PixelRGB<float>* source, PixelRGB<float>* destination, std::int32_t width,
                      std::int32_t height, float amount, float radius, float maskAmount);

}  // namespace vusk
