/*
 * Stands in for a member effect's processing by copying its input across.
 */
#include "effects/NotBuiltEffect.h"

#include "effects/PixelEffectRun.h"
#include "frame/Log.h"

namespace vusk {

bool copyInputNotBuilt(EffectCallContext& ctx, std::once_flag& reported, const char* effectName) {
    // Zero pixels pass; only -1 stops the run, before either image is dereferenced.
    if (perPixelRunSize(ctx) < 0) return false;
    std::call_once(reported,
                   [effectName] { LogWarning("%s is not built yet: its input passes unchanged", effectName); });
    ctx.inImage->copyTo(ctx.outImage);
    return true;
}

}  // namespace vusk
