// How much larger the whole picture is than the region an effect processes,
// for effects whose radii are shares of the picture's width.
#pragma once

#include "io/Image.h"
#include "processing/Effect.h"

namespace vusk {

// The source image's width over the region's width; 1 without a source image
// or with an empty region, where there is nothing to scale against.
inline float previewScaleOf(const std::shared_ptr<Image>& image, const _Rect<int>& rect) {
    if (!image || rect.width <= 0) return 1.0f;
    return static_cast<float>(image->size().width) / static_cast<float>(rect.width);
}
inline float previewScaleOf(const EffectCallContext& ctx) { return previewScaleOf(ctx.image, ctx.rect); }

}  // namespace vusk
