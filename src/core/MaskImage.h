// The single-channel coverage map of layers, brushes and gradients: samples
// from 0 (not covered) to 1 (fully covered), colour profile MASK_DATA.
#pragma once

#include <memory>
#include <vector>

#include "core/Export.h"
#include "core/ImageData.h"

namespace vusk {

class VUSK_API MaskImage : public _ImageData<float> {
public:
    // The caller guarantees that samples addresses width x height floats.
    MaskImage(const float* samples, _Size<int> size);
    MaskImage(_Size<int> size, float fill);
    // A copy is always a fully loaded mask, whatever other carries.
    MaskImage(const MaskImage& other);
    MaskImage& operator=(const MaskImage& other);
    ~MaskImage() = default;

    void setFilled();
    void setEmpty();
    void setFillWith(float value);
    // Every sample v becomes 1 - v, also outside 0..1.
    void invert();
    // Adds other into this mask, saturated to 0..1; masks of different sizes
    // are refused.
    void unionWithMask(const MaskImage& other);
    unsigned long long zeroPixelsCount() const;
    // The reduced mask is the colour area's thumbnailOf
    // (color/ImageDataResample.h), beside the resize machinery it calls.
};

// The samples as bytes for storage: saturated to 0..1 and scaled to 0..255 by
// truncation, so only exactly 1 gives 255. bytes ends with width x height entries.
VUSK_API void discretizeMask(const MaskImage& mask, std::vector<unsigned char>& bytes);

}  // namespace vusk
