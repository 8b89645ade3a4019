/*
 * Vets an effect's two images and turns them into a loop count, with -1 for a refused run.
 */
#include "effects/PixelEffectRun.h"

#include "core/Guard.h"

namespace vusk {

std::int64_t perPixelRunSize(const EffectCallContext& ctx) {
    // Must come first: the size test below dereferences both images.
    if (!ctx.inImage || !ctx.outImage) {
        VUSK_GUARD("effect run without an input or an output image");
        return -1;
    }
    if (ctx.inImage->width() != ctx.outImage->width() || ctx.inImage->height() != ctx.outImage->height()) {
        VUSK_GUARD("output image size differs from the input image size");
        return -1;
    }
    return static_cast<std::int64_t>(ctx.inImage->area());
}

}  // namespace vusk
