// Where the straight line of a graduated effect lies in the pixels being
// processed. The line is placed in the layer's working canvas (or in its crop
// when there is one), so it stays at the same place in the picture whether a
// scaled preview, a region or the full image is processed: every input pixel
// is first placed on the canvas through the settings' region, then measured
// against the line.
#pragma once

#include "core/AffineTransform.h"
#include "processing/Effect.h"
#include "processing/ImageTransformSettings.h"

namespace vusk {

class GraduatedLine {
public:
    // The line through the anchor (reference width x horizontalShift,
    // reference height x verticalShift; shifts as fractions) turned by
    // rotation radians, for an input of width x height pixels shown in the
    // settings' region.
    GraduatedLine(const ImageTransformSettings& settings, int width, int height, float rotation, float horizontalShift,
                  float verticalShift);

    // The signed distance of pixel (x, y) from the line in units of the
    // reference height: negative on the top side. Not a number without a
    // canvas (no settings given).
    float distance(int x, int y) const {
        return transform_.transformPoint({static_cast<float>(x), static_cast<float>(y)}).y / referenceHeight_;
    }

private:
    AffineTransform transform_;
    float referenceHeight_;
};

// The weight of the top side at distance u (in reference heights) across a
// band of the given width centred on the line: 1 past its top edge, 0 past
// its bottom edge, linear between. A band narrower than 1e-5 is a hard edge
// whose line belongs to the bottom side. A distance that is not a number (no
// canvas) counts as the top side.
inline float topSideWeight(float u, float band) {
    float w;
    if (band >= 1e-5f)
        w = u < -0.5f * band ? 1.0f : (u > 0.5f * band ? 0.0f : 0.5f - u / band);
    else
        w = u >= 0.0f ? 0.0f : 1.0f;
    if (w != w) return 1.0f;
    return w < 0.0f ? 0.0f : (w < 1.0f ? w : 1.0f);
}

// The layer's transform settings an effect was given, or a default record
// (all zero) when it has none.
ImageTransformSettings transformSettingsOf(const Effect& effect);

}  // namespace vusk
