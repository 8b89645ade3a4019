/*
 * Brightens teeth by drawing the inner lip outline of each face into one shared soft mask, then
 * blending the pixels under it toward an S-curve gain by their mask value.
 */
#include "effects/face/TeethWhitening.h"

#include <algorithm>

#include "effects/face/RetouchBlend.h"
#include "faces/SoftPolygons.h"
#include "filters/PixelLoops.h"

namespace vusk {

namespace {

// The S-curve stretch of the gain.
constexpr float kSCurveScale = 0.9f;
// Fraction of the face width that softens the mouth opening.
constexpr float kTeethEdgeFraction = 0.01f;

}  // namespace

FaceMask createTeethMask(const FaceList& faces, _Size<int> size) {
    auto mask = zeroMask(size);
    for (const FaceRecord& face : faces) {
        // Truncation gives a face 250 pixels wide a radius of 2 and one of 150 pixels a radius of
        // 1; below 100 pixels it would reach 0, so 1 is the floor.
        int radius = static_cast<int>(kTeethEdgeFraction * static_cast<float>(face.faceRect.width));
        if (radius < 2) radius = 1;
        drawSoftPolygons(mask, PolygonList{face.innerLips()}, radius);
    }
    return mask;
}

void whitenTeeth(FaceSource source, FaceImage destination, const FaceList& faces, float gain) {
    if (!source || !destination || source->size() != destination->size()) return;
    const FaceMask mask = createTeethMask(faces, source->size());
    const PixelRGB<float>* s = source->data();
    PixelRGB<float>* dst = destination->data();
    const float* m = mask->data();
    forEachPixelIndex(source->width(), source->height(), [&](std::int64_t i) {
        const PixelRGB<float> p = s[i];
        // The negated test also catches a NaN weight, which then keeps the source pixel.
        if (!(m[i] > 0.0f)) {
            dst[i] = p;
            return;
        }
        dst[i] = blendToward(p, sCurveGain(p, gain, kSCurveScale), m[i]);
    });
}

}  // namespace vusk
