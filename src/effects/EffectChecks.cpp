/*
 * Compares the two images' width and height; a missing image takes the same guard-and-false path
 * as a mismatch.
 */
#include "effects/EffectChecks.h"

#include "core/Guard.h"

namespace vusk {

bool hasOutputOfInputSize(const EffectCallContext& ctx) {
    const auto& in = ctx.inImage;
    const auto& out = ctx.outImage;
    if (in && out && in->width() == out->width() && in->height() == out->height()) return true;
    VUSK_GUARD("Output image doesn't match the input image");
    return false;
}

}  // namespace vusk
