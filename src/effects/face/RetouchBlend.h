// The pixel steps the face retouching operators share.
#pragma once

#include <memory>

#include "core/ImageData.h"
#include "core/MaskImage.h"

namespace vusk {

// p + (t - p) x m per channel: the masked blend of every retouching step.
inline PixelRGB<float> blendToward(const PixelRGB<float>& p, const PixelRGB<float>& t, float m) {
    return {p.r + (t.r - p.r) * m, p.g + (t.g - p.g) * m, p.b + (t.b - p.b) * m};
}

// A step's images agree in size (and are there); a caller that mixes sizes
// gets nothing written instead of reads past an image's end.
inline bool sameSize(const std::shared_ptr<const _ImageData<PixelRGB<float>>>& source,
                     const std::shared_ptr<_ImageData<PixelRGB<float>>>& destination,
                     const std::shared_ptr<const MaskImage>& mask) {
    return source && destination && mask && source->size() == destination->size() &&
           source->size() == mask->size();
}

}  // namespace vusk
