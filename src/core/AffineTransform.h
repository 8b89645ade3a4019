// 2-D affine maps and the crop of a processed image.
#pragma once

#include "core/Export.h"

#include "core/Types.h"

namespace vusk {

// x' = a*x + b*y + tx, y' = c*x + d*y + ty. Builders prepend: the last call
// made on a transform is the first step applied to a point.
struct VUSK_API AffineTransform {
    float a, b, c, d, tx, ty;

    void makeIdentity();
    // this := this ∘ n (n acts first).
    void prepend(const AffineTransform& n);
    // this := n ∘ this (this acts first).
    void append(const AffineTransform& n);
    void scale(float sx, float sy);
    void translate(float dx, float dy);
    void rotate(float angle);
    // False (and unchanged) for a singular map.
    bool invert();
    _Point<float> transformPoint(const _Point<float>& p) const;

    bool operator==(const AffineTransform& o) const;
    bool operator!=(const AffineTransform& o) const { return !(*this == o); }

    static AffineTransform identity() {
        AffineTransform t;
        t.makeIdentity();
        return t;
    }
};

class VUSK_API CropDescription {
public:
    CropDescription() = default;
    CropDescription(float rotation, _Rect<int> cropRect) : rotation_(rotation), cropRect_(cropRect) {}

    float getRotation() const { return rotation_; }
    _Rect<int> getCropRect() const { return cropRect_; }

    bool operator==(const CropDescription& o) const;
    bool operator!=(const CropDescription& o) const { return !(*this == o); }

    // Source (working image) coordinates to result coordinates.
    AffineTransform getAffineTransform() const;
    // Region of the source to the region of the result it covers, clamped to the result.
    _Rect<float> roiForWorkingRoi(_Rect<float> roi) const;
    // Region of the result to the region of the source it needs, clamped to workSize.
    _Rect<float> workRoiForRoi(_Rect<float> roi, _Size<int> workSize) const;

    _Point<float> sourceToResult(_Point<float> p) const;
    _Point<float> resultToSource(_Point<float> p) const;

private:
    float rotation_ = 0.0f;
    _Rect<int> cropRect_{};
};

}  // namespace vusk
