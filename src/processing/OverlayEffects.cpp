/*
 * Looks up an overlay effect by identifier, sets its option and runs it.
 */
#include "processing/OverlayEffects.h"

#include "frame/Log.h"
#include "processing/EffectFactory.h"

namespace vusk {

bool runOverlayEffect(const std::string& id, EffectCallContext& ctx, int option) {
    // The cast gives null for an effect of another class too, so that case is skipped likewise.
    const auto effect = std::dynamic_pointer_cast<OverlayEffect>(EffectFactory::instance().makeInternalEffect(id));
    if (!effect) {
        LogComment("%s is not available: its overlay is skipped", id.c_str());
        return false;
    }
    effect->setOverlayOption(option);
    return effect->processImageWrapper(ctx);
}

}  // namespace vusk
