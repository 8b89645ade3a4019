// What the colour-table effects whose rule works on sRGB-encoded values
// (levels, channel mixing, hue rotation) have in common: the rule runs on
// each working colour's sRGB rendering and back, baked into a colour table
// keyed by the effect's mapped settings, so an output pixel depends on its
// input pixel alone.
#pragma once

#include <cstddef>

#include "effects/BakedTableEffect.h"
#include "effects/color/SrgbRoundTrip.h"

namespace vusk {

class SrgbTableEffect : public BakedTableEffect {
public:
    bool isPerPixel() const override { return true; }

protected:
    // id is the effect's identifier; keyLength the number of mapped values the table is keyed by.
    SrgbTableEffect(const char* id, std::size_t keyLength) : BakedTableEffect(id, keyLength), srgb_(id) {}

    SrgbRoundTrip srgb_;
};

}  // namespace vusk
