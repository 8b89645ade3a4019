// What the processing core needs of an effect that produces pixels for part
// of the canvas only (lens correction, in effects/lens/): the mask of that
// part, and the base image it samples instead of the source (the preview of
// the layers below at a small size). The core finds it on the effect of a
// lens-correction layer by this interface.
#pragma once

#include <memory>

#include "core/ImageData.h"
#include "core/MaskImage.h"

namespace vusk {

class PartialCanvasEffect {
public:
    virtual ~PartialCanvasEffect() = default;
    // The working mask of the last run, or null when it covered everything.
    virtual std::shared_ptr<MaskImage> getWorkingMask() const = 0;
    // Null clears it; either way the effect is marked for recompute.
    virtual void setBaseImage(std::shared_ptr<const _ImageData<PixelRGB<float>>> image) = 0;
    virtual std::shared_ptr<const _ImageData<PixelRGB<float>>> getBaseImage() const = 0;
};

}  // namespace vusk
