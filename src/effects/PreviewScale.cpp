/*
 * Gives the call context's preview scale through the inline previewScaleOf.
 */
#include "effects/PreviewScale.h"

namespace vusk {

float regionPreviewScale(const EffectCallContext& ctx) { return previewScaleOf(ctx); }

}  // namespace vusk
