// The pixel steps the face retouching operators share.
#pragma once

#include <memory>

#include "core/ImageData.h"
#include "core/MaskImage.h"
#include "color/SCurve.h"

namespace vusk {

// p + (t - p) x m per channel: the masked blend of every retouching step.
inline PixelRGB<float> blendToward(const PixelRGB<float>& p, const PixelRGB<float>& t, float m) {
    return {p.r + (t.r - p.r) * m, p.g + (t.g - p.g) * m, p.b + (t.b - p.b) * m};
}

// applySCurveGain on every channel, about the pivot 0.5 of the S-curve.
inline PixelRGB<float> sCurveGain(const PixelRGB<float>& p, float gain, float scale) {
    return {applySCurveGain(p.r, gain, scale, 0.5f), applySCurveGain(p.g, gain, scale, 0.5f),
            applySCurveGain(p.b, gain, scale, 0.5f)};
}

// A step's images agree in size (and are there); a caller that mixes sizes
// gets nothing written instead of reads past an image's end.
inline bool sameSize(const std::shared_ptr<const _ImageData<PixelRGB<float>>>& source,
                     const std::shared_ptr<_ImageData<PixelRGB<float>>>& destination,
                     const std::shared_ptr<const MaskImage>& mask) {
    return source && destination && mask && source->size() == destination->size() && source->size() == mask->size();
}

}  // namespace vusk
