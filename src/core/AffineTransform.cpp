/*
 * Composes and inverts 2-D affine maps, and carries points and regions between a working image and
 * its rotated crop. The builders go through prepend, so a chain of calls reads in reverse of the
 * order a point meets them. The crop's map is written out twice, as a matrix and as a pair of
 * point functions that the region functions use, so a change to its angle or centre must reach
 * both.
 */
#include "core/AffineTransform.h"

#include <algorithm>
#include <cmath>

#include "core/Guard.h"

namespace vusk {

void AffineTransform::makeIdentity() {
    a = d = 1.0f;
    b = c = tx = ty = 0.0f;
}

void AffineTransform::prepend(const AffineTransform& n) {
    // Later lines need old values of fields that earlier ones have overwritten, so they read a
    // copy.
    const AffineTransform o = *this;
    a = o.a * n.a + o.b * n.c;
    b = o.a * n.b + o.b * n.d;
    c = o.c * n.a + o.d * n.c;
    d = o.c * n.b + o.d * n.d;
    tx = o.a * n.tx + o.b * n.ty + o.tx;
    ty = o.c * n.tx + o.d * n.ty + o.ty;
}

void AffineTransform::append(const AffineTransform& n) {
    const AffineTransform o = *this;
    a = n.a * o.a + n.b * o.c;
    b = n.a * o.b + n.b * o.d;
    c = n.c * o.a + n.d * o.c;
    d = n.c * o.b + n.d * o.d;
    tx = n.a * o.tx + n.b * o.ty + n.tx;
    ty = n.c * o.tx + n.d * o.ty + n.ty;
}

void AffineTransform::scale(float sx, float sy) { prepend({sx, 0.0f, 0.0f, sy, 0.0f, 0.0f}); }

void AffineTransform::translate(float dx, float dy) { prepend({1.0f, 0.0f, 0.0f, 1.0f, dx, dy}); }

void AffineTransform::rotate(float angle) {
    const float cs = std::cos(angle), sn = std::sin(angle);
    // A positive angle turns (1, 0) towards (0, -1): at a quarter turn x' = cos = 0 and y' = -sin
    // = -1.
    prepend({cs, sn, -sn, cs, 0.0f, 0.0f});
}

bool AffineTransform::invert() {
    const float det = a * d - b * c;
    if (det == 0.0f || std::isnan(det)) {
        VUSK_GUARD("Could not invert transform");
        return false;
    }
    const float na = d / det, nb = -b / det, nc = -c / det, nd = a / det;
    // The old translation is undone through the inverted matrix: with a = d = 2, b = c = 0 and tx
    // = 6, na is 0.5 and ntx is -3.
    const float ntx = -(na * tx + nb * ty);
    const float nty = -(nc * tx + nd * ty);
    a = na;
    b = nb;
    c = nc;
    d = nd;
    tx = ntx;
    ty = nty;
    return true;
}

_Point<float> AffineTransform::transformPoint(const _Point<float>& p) const {
    return {a * p.x + b * p.y + tx, c * p.x + d * p.y + ty};
}

bool AffineTransform::operator==(const AffineTransform& o) const {
    return isFloatEqual(a, o.a) && isFloatEqual(b, o.b) && isFloatEqual(tx, o.tx) && isFloatEqual(c, o.c) &&
           isFloatEqual(d, o.d) && isFloatEqual(ty, o.ty);
}

bool CropDescription::operator==(const CropDescription& o) const {
    return isFloatEqual(rotation_, o.rotation_) && cropRect_ == o.cropRect_;
}

AffineTransform CropDescription::getAffineTransform() const {
    AffineTransform t = AffineTransform::identity();
    if (*this == CropDescription()) return t;
    const float w = static_cast<float>(cropRect_.width), h = static_cast<float>(cropRect_.height);
    // For a point, read these from the bottom up: crop corner to the origin, crop centre to the
    // origin, turn, then back by half the size. The negated angle makes the matrix agree with
    // sourceToResult.
    t.translate(w / 2, h / 2);
    t.rotate(-rotation_);
    t.translate(-w / 2, -h / 2);
    t.translate(-static_cast<float>(cropRect_.x), -static_cast<float>(cropRect_.y));
    return t;
}

_Point<float> CropDescription::sourceToResult(_Point<float> p) const {
    const float hw = static_cast<float>(cropRect_.width) * 0.5f, hh = static_cast<float>(cropRect_.height) * 0.5f;
    const float cr = std::cos(rotation_), sr = std::sin(rotation_);
    // Measured from the crop's centre, which no rotation moves: for a 100 x 50 crop at (10, 20),
    // source (60, 45) gives u = v = 0 and lands on (50, 25).
    const float u = p.x - static_cast<float>(cropRect_.x) - hw, v = p.y - static_cast<float>(cropRect_.y) - hh;
    return {u * cr - v * sr + hw, u * sr + v * cr + hh};
}

_Point<float> CropDescription::resultToSource(_Point<float> p) const {
    const float hw = static_cast<float>(cropRect_.width) * 0.5f, hh = static_cast<float>(cropRect_.height) * 0.5f;
    const float cr = std::cos(rotation_), sr = std::sin(rotation_);
    const float u = p.x - hw, v = p.y - hh;
    // Turns back with the transposed rotation and adds the crop's corner last, undoing
    // sourceToResult.
    return {u * cr + v * sr + hw + static_cast<float>(cropRect_.x),
            -u * sr + v * cr + hh + static_cast<float>(cropRect_.y)};
}

namespace {

template <typename Map>
_Rect<float> mappedBoundingBox(_Rect<float> roi, Map map, float maxX, float maxY) {
    // An affine map makes the rectangle a parallelogram, whose extremes lie at its corners, so
    // four points are enough.
    const _Point<float> corners[4] = {map({roi.x, roi.y}), map({roi.x + roi.width, roi.y}),
                                      map({roi.x, roi.y + roi.height}), map({roi.x + roi.width, roi.y + roi.height})};
    float left = corners[0].x, right = corners[0].x, top = corners[0].y, bottom = corners[0].y;
    for (const auto& p : corners) {
        left = std::min(left, p.x);
        right = std::max(right, p.x);
        top = std::min(top, p.y);
        bottom = std::max(bottom, p.y);
    }
    auto clampTo = [](float v, float hi) { return std::min(std::max(v, 0.0f), hi); };
    // A region wholly outside collapses onto the border: with maxX = 100, a span of 120 to 150
    // becomes left = right = 100, width 0.
    left = clampTo(left, maxX);
    right = clampTo(right, maxX);
    top = clampTo(top, maxY);
    bottom = clampTo(bottom, maxY);
    return {left, top, right - left, bottom - top};
}

}  // namespace

_Rect<float> CropDescription::roiForWorkingRoi(_Rect<float> roi) const {
    return mappedBoundingBox(
        roi, [this](_Point<float> p) { return sourceToResult(p); }, static_cast<float>(cropRect_.width),
        static_cast<float>(cropRect_.height));
}

_Rect<float> CropDescription::workRoiForRoi(_Rect<float> roi, _Size<int> workSize) const {
    return mappedBoundingBox(
        roi, [this](_Point<float> p) { return resultToSource(p); }, static_cast<float>(workSize.width),
        static_cast<float>(workSize.height));
}

}  // namespace vusk
