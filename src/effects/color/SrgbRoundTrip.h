// The pair of single-colour transforms between the working space and sRGB
// that table effects working on sRGB values (levels, channel mixing) bake
// through. The fill calls them from several threads, so both are made for use
// across threads; being that, one pair serves every effect of the process,
// made when the first effect runs rather than when each effect is created
// (listing the effects must not build colour transforms).
#pragma once

#include "color/ColorTransform.h"
#include "core/Types.h"

namespace vusk {

class SrgbRoundTrip {
public:
    // effectName names the effect in the error logged when a transform
    // cannot be made; such an effect passes its input through.
    explicit SrgbRoundTrip(const char* effectName) : effectName_(effectName) {}

    // Makes the process's pair on first use; false (with the error logged) when it cannot be made.
    bool valid() const;
    PixelRGB<float> toSrgb(const PixelRGB<float>& c) const { return pair().toSrgb(c); }
    PixelRGB<float> toTolva(const PixelRGB<float>& c) const { return pair().toTolva(c); }

private:
    struct Pair {
        PixelColorTransform toSrgb;
        PixelColorTransform toTolva;
    };
    static const Pair& pair();

    const char* effectName_;
};

}  // namespace vusk
