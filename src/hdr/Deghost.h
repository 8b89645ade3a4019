// Deghosting: where any frame's fine detail differs from the reference
// frame's, a soft mask is grown, and every other frame takes the reference's
// content there, matched to that frame's brightness, so moving things do not
// show up as ghosts in the merge.
#pragma once

#include <vector>

#include "hdr/HDRFrame.h"

namespace vusk {

// The detection threshold of an amount: amount * 0.4375 + 0.75.
float deghostThreshold(int deghostAmount);

// Whether a pixel is marked, for the detail sums of the frame and of the
// matched reference at threshold t.
bool deghostMarks(float frameDetail, float referenceDetail, float t);

// x * 255 truncated, back on the 1/255 scale.
float quantize255(float x);

// The replacement weight of a soft-mask value: clamp01(1.2 * value).
float deghostWeight(float softMask);

// In place; the reference frame is never changed, and every other frame is
// clamped to [0, 2]. An empty list, a reference index outside it, or frames
// without pixels or of different sizes change nothing and log an error.
void deghostFrames(std::vector<HDRFrame>& frames, int deghostAmount, int refIdx);

}  // namespace vusk
