#include "processing/ImageTransformSettings.h"

namespace vusk {

namespace {

bool rectNearlyEqual(const _Rect<float>& a, const _Rect<float>& b) {
    return isFloatEqual(a.x, b.x) && isFloatEqual(a.y, b.y) && isFloatEqual(a.width, b.width) &&
           isFloatEqual(a.height, b.height);
}

// The float value of pi/2 that the orientation maps are built with.
constexpr float kHalfPi = 1.5707964f;

}  // namespace

bool ImageTransformSettings::operator==(const ImageTransformSettings& other) const {
    if (transformKind != other.transformKind) return false;
    // The additional transform only counts while it is in force.
    if (transformKind == 1 && !(affineTransform() == other.affineTransform())) return false;
    return canvasSize == other.canvasSize && rectNearlyEqual(regionRect, other.regionRect) &&
           outputSize == other.outputSize && crop == other.crop && orientation == other.orientation;
}

_Point<float> ImageTransformSettings::inverseTransformPoint(_Point<float> p) const {
    AffineTransform c = crop.getAffineTransform();
    // A singular map is reported by invert and then applied unchanged.
    c.invert();
    const _Point<float> q = c.transformPoint(p);
    if (transformKind != 1) return q;
    AffineTransform a = affineTransform();
    a.invert();
    return a.transformPoint(q);
}

AffineTransform ImageTransformSettings::orientationTransform(_Size<int> size) const {
    const float w = static_cast<float>(size.width), h = static_cast<float>(size.height);
    AffineTransform t = AffineTransform::identity();
    // Each step is prepended: the last one added acts first on a point.
    switch (orientation) {
        case 2:
            t.translate(w, 0.0f);
            t.scale(-1.0f, 1.0f);
            break;
        case 3:
            t.translate(w, h);
            t.scale(-1.0f, -1.0f);
            break;
        case 4:
            t.translate(0.0f, h);
            t.scale(1.0f, -1.0f);
            break;
        case 5:
            t.rotate(kHalfPi);
            t.scale(-1.0f, 1.0f);
            break;
        case 6:
            t.translate(0.0f, w);
            t.rotate(kHalfPi);
            break;
        case 7:
            t.translate(h, w);
            t.rotate(kHalfPi);
            t.scale(1.0f, -1.0f);
            break;
        case 8:
            t.translate(h, 0.0f);
            t.rotate(-kHalfPi);
            break;
        default: break;
    }
    return t;
}

}  // namespace vusk
