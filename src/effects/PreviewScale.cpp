#include "effects/PreviewScale.h"

#include "core/Image.h"

namespace vusk {

float regionPreviewScale(const EffectCallContext& ctx) {
    if (!ctx.image || ctx.rect.width <= 0) return 1.0f;
    return static_cast<float>(ctx.image->size().width) / static_cast<float>(ctx.rect.width);
}

}  // namespace vusk
