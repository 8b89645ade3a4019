// Values of the skin softener that come from an effect parameter when the
// effect has one of that name, otherwise from the effect's settings.
#pragma once

#include "processing/Effect.h"

namespace vusk {

// The band-amount factor: "Amount" x 0.01, or "amount_coefficient" (1.5).
float readAmountFactor(const Effect& effect);
// The width of the skin-colour window: "Color range" x 0.01, or "color_range" (0.5).
float readColorRange(const Effect& effect);
// The width of the colour exclusion: "Color exclusion range" x 0.01, or 1 - colorRange.
float readColorExclusionRange(const Effect& effect, float colorRange);
// "Show mask" above 0.5, or "show_mask" (false).
bool readShowMask(const Effect& effect);

enum class DetailSize { Smallest, Small, Medium, Large };
// The setting of the size ("size_smallest" 0.002, "size_small" 0.0035,
// "size_medium" 0.01, "size_large" 0.02), a fraction of the portrait size,
// scaled by e^(2 (v / 100 - 0.5)) when its "... details size" parameter exists.
float readDetailSize(const Effect& effect, DetailSize size);

}  // namespace vusk
