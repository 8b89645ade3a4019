// What the look effects with variants and a region margin share: the type of
// their variant tables, the reduced size they blur at when a thumbnail of the
// whole picture comes with the call, and the growth of a region by a margin
// within the rendered image.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/ImageData.h"
#include "io/Image.h"
#include "processing/Effect.h"

namespace vusk {

// One variant of effect E: input, output, second input (may be empty),
// region and source image, as the effect's processImage received them.
template <typename E>
using LookVariant = std::function<bool(E*, std::shared_ptr<const ImageDataRGBf>, std::shared_ptr<ImageDataRGBf>,
                                       std::shared_ptr<const ImageDataRGBf>, _Rect<int>, std::shared_ptr<Image>)>;
template <typename E>
using LookVariantTable = std::vector<LookVariant<E>>;

// The size a look effect blurs an image of size at: the full size alone; with
// a second input (a preview is being drawn) a longer side of 512 pixels, but
// never below 40 % of the image, so the blur stays cheap without going coarse.
_Size<int> lookReducedSize(_Size<int> size, bool hasSecondInput);
// The factor behind lookReducedSize.
float lookReductionFactor(_Size<int> size, bool hasSecondInput);

// The rendered image and the part of the base image it shows, from the
// layer's transform settings.
struct RegionPlacement {
    int width = 0;           // rendered width W
    int height = 0;          // rendered height H
    float regionWidth = 0;   // shown region's width Wr
    float regionHeight = 0;  // shown region's height Hr
};

// Empty without additional or transform settings or when the shown region has
// no width or height: there is nothing to scale a margin by.
std::optional<RegionPlacement> regionPlacementOf(const std::shared_ptr<const EffectAdditionalSettings>& additional);

// rect grown by margin on every side and clipped to {0, 0, width, height};
// {0, 0, 0, 0} when nothing of it is left.
_Rect<int> growRegionWithin(const _Rect<int>& rect, int margin, int width, int height);

// The S-curve of the look tones: 2v² below mid-grey, 1 - 2(1 - v)² above.
inline float lookSCurve(float v) { return v >= 0.5f ? 1.0f - 2.0f * (1.0f - v) * (1.0f - v) : 2.0f * v * v; }

// With nothing to do (amount 0 or NaN, or an empty input) out becomes an
// exact copy of in and the answer is true.
bool copiedWhenIdle(float amount, const ImageDataRGBf& in, std::shared_ptr<ImageDataRGBf> out);

}  // namespace vusk
