// Where an effect's input lies in the whole picture, for the look effects
// whose shape is measured in the picture's own pixels.
#pragma once

#include "core/Types.h"
#include "io/Image.h"
#include "processing/Effect.h"

namespace vusk {

struct SourceGeometry {
    // The picture's width and height in its own pixels.
    int width = 0;
    int height = 0;
    // The region the input shows, in the picture's pixels.
    _Rect<int> rect{};
    // Whether the input is a region or a scaled copy rather than the picture.
    bool isRegion = false;
};

// The picture behind ctx; without a source image, or with a region of no
// width or height, the input itself is taken as the whole picture, so there
// is nothing to dereference and nothing to divide by 0.
inline SourceGeometry sourceGeometryOf(const EffectCallContext& ctx) {
    const int w = ctx.inImage ? ctx.inImage->width() : 0;
    const int h = ctx.inImage ? ctx.inImage->height() : 0;
    if (!ctx.image || ctx.rect.width <= 0 || ctx.rect.height <= 0) return {w, h, {0, 0, w, h}, false};
    const _Size<int> size = ctx.image->size();
    return {size.width, size.height, ctx.rect, size.width != ctx.rect.width || size.height != ctx.rect.height};
}

}  // namespace vusk
