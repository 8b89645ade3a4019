// Filters and curves expect channels in [0, 1] while developed and HDR images
// go above 1. splitHighlightExcess moves everything above 1 into a second
// buffer and leaves the image clamped to [0, 1] and scaled by factor;
// mergeHighlightExcess undoes the scaling and adds the excess back, so for
// every value v >= 0 the pair gives v back (negative values and NaN come
// back as 0). Both work in place on packed RGB buffers of width x height
// pixels that must not overlap; factor must not be 0.
#pragma once

#include <memory>
#include <vector>

#include "core/Types.h"

namespace vusk {

// What a value holds above 1 (0 for NaN).
inline float highlightExcessOf(float v) { return v > 1.0f ? v - 1.0f : 0.0f; }

// excess may be null for a caller that keeps the unsplit image: the image is
// then only clamped and scaled.
void splitHighlightExcess(PixelRGB<float>* image, PixelRGB<float>* excess, int width, int height, float factor);
void mergeHighlightExcess(PixelRGB<float>* image, const PixelRGB<float>* excess, int width, int height, float factor);
// mergeHighlightExcess with the excess taken again from the unsplit image,
// which must not overlap image.
void mergeHighlightExcessOf(PixelRGB<float>* image, const PixelRGB<float>* unsplit, int width, int height,
                            float factor);

// The excess of an image split in place, held only for the rows that have
// any: an image at or below 1 (any 8-bit picture) keeps nothing beside
// itself, one with highlights everywhere a plane's worth. split and merge
// give the bits of splitHighlightExcess and mergeHighlightExcess with a plane.
class HighlightExcessRows {
public:
    void split(PixelRGB<float>* image, int width, int height, float factor);
    // The image must have the size split was given.
    void merge(PixelRGB<float>* image, int width, int height, float factor) const;
    // Rows that hold an excess.
    int heldRows() const;

private:
    std::vector<std::unique_ptr<PixelRGB<float>[]>> rows_;
};

}  // namespace vusk
