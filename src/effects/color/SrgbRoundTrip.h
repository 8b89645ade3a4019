// The pair of single-colour transforms between the working space and sRGB
// that table effects working on sRGB values (levels, channel mixing) bake
// through. The fill calls them from several threads, so both are made for use
// across threads.
#pragma once

#include "color/ColorTransform.h"
#include "core/Types.h"

namespace vusk {

class SrgbRoundTrip {
public:
    // effectName names the effect in the error logged when a transform
    // cannot be made; such an effect passes its input through.
    explicit SrgbRoundTrip(const char* effectName);

    bool valid() const { return toSrgb_.valid() && toTolva_.valid(); }
    PixelRGB<float> toSrgb(const PixelRGB<float>& c) const { return toSrgb_(c); }
    PixelRGB<float> toTolva(const PixelRGB<float>& c) const { return toTolva_(c); }

private:
    PixelColorTransform toSrgb_;
    PixelColorTransform toTolva_;
};

}  // namespace vusk
