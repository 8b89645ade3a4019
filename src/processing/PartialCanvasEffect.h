// What the image layer needs of an effect that produces pixels for part of
// the canvas only (lens correction, in effects/lens/): the mask of that part.
// The layer finds it on the effect of its linked layer by this interface.
#pragma once

#include <memory>

#include "core/MaskImage.h"

namespace vusk {

class PartialCanvasEffect {
public:
    virtual ~PartialCanvasEffect() = default;
    // The working mask of the last run, or null when it covered everything.
    virtual std::shared_ptr<MaskImage> getWorkingMask() const = 0;
};

}  // namespace vusk
