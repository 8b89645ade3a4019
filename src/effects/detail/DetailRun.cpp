/*
 * Works out a detail effect's developed image, scale, cache policy and key from the call and its
 * context, keeping no state between calls, and hands pool planes back to the MemoryManager.
 */
#include "effects/detail/DetailRun.h"

#include "core/MemoryManager.h"
#include "io/Image.h"

namespace vusk {

ConstImageRGBf developedOrInput(const EffectCallContext& ctx, const EffectContext* context) {
    ConstImageRGBf developed = context ? context->inImageDeveloped : nullptr;
    if (!developed || developed->width() != ctx.inImage->width() || developed->height() != ctx.inImage->height())
        return ctx.inImage;
    return developed;
}

float regionScale(const EffectCallContext& ctx) {
    if (!ctx.image || ctx.rect.width <= 0) return 1.0f;
    // A 1500-pixel-wide region of a 6000-pixel-wide picture gives 4; the casts keep the fraction
    // an integer division would drop.
    return static_cast<float>(ctx.image->size().width) / static_cast<float>(ctx.rect.width);
}

ConstImageRGBf inputApartFromOutput(const EffectCallContext& ctx) {
    // Must run before anything is written to the output, or the copy would already hold changed
    // pixels.
    if (ctx.inImage->data() == ctx.outImage->data()) return ctx.inImage->copy();
    return ctx.inImage;
}

bool keepsResults(const EffectContext* context) { return context && context->useCache && !context->exportMode; }

void freePoolPlane(float* plane) {
    if (plane) MemoryManager::instance()->free(reinterpret_cast<unsigned char*>(plane));
}

RegionKey regionKeyOf(const EffectCallContext& ctx) { return regionKeyOf(ctx.rect, ctx.inImage->size()); }

}  // namespace vusk
