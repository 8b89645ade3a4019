// What every cached detail effect works out from its call before its planes
// are looked up: the developed image they are built from, the scale of the
// region within the whole picture, whether results may be kept, and the key
// of a region of an image.
#pragma once

#include <memory>

#include "core/ImageData.h"
#include "filters/RegionKey.h"
#include "processing/Effect.h"

namespace vusk {

using ConstImageRGBf = std::shared_ptr<const _ImageData<PixelRGB<float>>>;

// The pass's developed image, or the call's input when there is no context,
// no developed image or one of another size: the planes are read with the
// input's pixel index, so they must have the input's size.
ConstImageRGBf developedOrInput(const EffectCallContext& ctx, const EffectContext* context);

// The source picture's width over the region's, by which radii grow when a
// preview shows a reduced region; 1 without a source picture or with an
// empty region, which would make every radius infinite.
float regionScale(const EffectCallContext& ctx);

// The call's input, or a copy of it when the caller made input and output
// the same buffer: effects that write a blur or smoothing into the output
// before their per-pixel pass must still read the input there.
ConstImageRGBf inputApartFromOutput(const EffectCallContext& ctx);

// Previews keep their results; export runs, runs told not to cache and runs
// without a context keep nothing.
bool keepsResults(const EffectContext* context);

// Gives a plane the MemoryManager pool handed out back to it; null is
// nothing to give.
void freePoolPlane(float* plane);
struct PoolPlaneFree {
    void operator()(float* plane) const { freePoolPlane(plane); }
};
// A pool plane owned by a scope.
using PoolPlane = std::unique_ptr<float, PoolPlaneFree>;

// The key of ctx's region of an image of ctx's input size.
RegionKey regionKeyOf(const EffectCallContext& ctx);

}  // namespace vusk
