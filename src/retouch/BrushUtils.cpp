/*
 * Turns pointer positions into dabs and blends them into a mask. processStroke spaces the dabs
 * along the path, fetches a cached dab image, and raises the stroke's coverage in strokeMask, from
 * which mask is recomposed over baseMask. All state between calls lives in the context: the last
 * dab position, the dab caches and the rectangles touched so far. A stroke has to end in
 * processFinishStroke, which makes the result the new base, or in processCancelStroke, which
 * restores the old one, since both also clear the coverage for the next stroke.
 */
#include "retouch/BrushUtils.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "core/AffineTransform.h"
#include "core/Guard.h"
#include "filters/PixelLoops.h"
#include "processing/ImageDataComputeUnit.h"
#include "processing/MaskComputeUnit.h"

namespace vusk::BrushUtils {

namespace {

// Marks "no point of the current stroke yet".
constexpr float kNoPoint = -1e8f;
// More dabs than a pointer move can ever ask for: a bound against a spacing so
// small that the count would not fit an integer.
constexpr float kMaxDabsPerMove = 100000.0f;
// Beyond this a position cannot address any pixel, and the conversion to int
// would not be defined.
constexpr float kMaxPixelCoordinate = 1e9f;
// The largest dab radius, in longer canvas sides: the softest brush of the
// whole shorter side reaches twice its size.
constexpr float kMostDabRadiusPerSide = 2.0f;

bool sameSize(const MaskImage& a, const MaskImage& b) { return a.width() == b.width() && a.height() == b.height(); }

// An empty overlap gives RectZero, so the row loops of the callers run zero times. On an 8 x 8
// image {-5, 2, 10, 4} becomes {0, 2, 5, 4}.
_Rect<int> clipToImage(_Rect<int> r, const MaskImage& image) {
    const int x0 = std::max(r.x, 0), y0 = std::max(r.y, 0);
    const int x1 = std::min(r.x + r.width, image.width()), y1 = std::min(r.y + r.height, image.height());
    if (x1 <= x0 || y1 <= y0) return RectZero;
    return {x0, y0, x1 - x0, y1 - y0};
}

void copyInside(const MaskImage& from, MaskImage& to, _Rect<int> r) {
    // Both images are addressed with the same coordinates, so nothing is copied between different
    // sizes.
    if (!sameSize(from, to)) return;
    r = clipToImage(r, to);
    for (int y = r.y; y < r.y + r.height; ++y) std::copy_n(&from.at(r.x, y), r.width, &to.at(r.x, y));
}

void clearInside(MaskImage& image, _Rect<int> r) {
    r = clipToImage(r, image);
    for (int y = r.y; y < r.y + r.height; ++y) std::fill_n(&image.at(r.x, y), r.width, 0.0f);
}

void endStroke(BaseBrushContext* context) {
    context->strokeInProgress = false;
    // Resetting the point makes the next stroke begin with a dab at its own first position instead
    // of a line from the end of this one.
    context->lastStrokePoint = {kNoPoint, kNoPoint};
}

// b is the mask before the stroke and a the stroke's coverage. For b 0.5 and a 0.4, Paint gives
// 0.7 and Erase 0.3. Neutral takes b 0.8 with a 0.25 to 0.6, and with a 0.5 it would reach 0.4 but
// stops at 0.5.
float composeMode(BrushMode mode, float b, float a) {
    switch (mode) {
        case Paint: return b + a - b * a;
        case Erase: return (1.0f - a) * b;
        default:
            // Pulled toward 0.5 without crossing it.
            return b >= 0.5f ? std::max(0.5f, (1.0f - a) * b) : std::min(0.5f, b + a - b * a);
    }
}

}  // namespace

DabGeometry brushDabGeometry(BrushSetting setting, const BaseBrushContext* context) {
    const _Size<int> c = context->canvasSize;
    float d = std::floor(setting.size * static_cast<float>(std::min(c.width, c.height)));
    // Written so that a size that is not a number gives the smallest dab as well.
    if (!(d > 1.0f)) d = 1.0f;
    const float inner = (1.0f - setting.softness) * d;
    // Softness moves the inner radius in and the outer radius out by the same amount. Size 0.25 on
    // a shorter side of 800 gives d = 200: with softness 0.5 the radii are 100 and 300, with
    // softness 0 both are 200.
    return {inner, d - inner + d, setting.opacity};
}

std::vector<_Point<float>> generateStrokeBrushes(_Point<float> position, BrushSetting setting,
                                                 BaseBrushContext* context) {
    if (!context->strokeInProgress) {
        VUSK_GUARD("Can't stroke! Stroke isn't beeing in progress!");
        return {};
    }
    // A reference, so moving it along below also moves the context's last dab position for the
    // next call.
    _Point<float>& last = context->lastStrokePoint;
    if (isFloatEqual(last.x, kNoPoint)) {
        last = position;
        return {position};
    }
    const float w = static_cast<float>(context->canvasSize.width), h = static_cast<float>(context->canvasSize.height);
    const float dx = last.x - position.x, dy = last.y - position.y;
    // Positions are normalised per axis, so the differences are turned into pixels first. The
    // distance is then expressed in shorter sides, the unit of the brush size.
    const float dist = std::sqrt((w * dx) * (w * dx) + (h * dy) * (h * dy)) / std::min(w, h);
    // Softer brushes are spaced more closely: 0.6 of the size at softness 0, 0.288 at softness 1.
    const float spacing = (0.6f - 0.312f * setting.softness) * setting.size;
    // A spacing of 0 (size 0) would ask for infinitely many dabs.
    if (!(spacing > 0.0f) || !(dist >= spacing)) return {};
    const float count = std::floor(dist / spacing);
    if (!(count <= kMaxDabsPerMove)) return {};
    std::vector<_Point<float>> dabs;
    dabs.reserve(static_cast<std::size_t>(count));
    for (int i = 0, n = static_cast<int>(count); i < n; ++i) {
        // dx points from the new position back to the last one, hence the subtraction. With
        // distance 0.25 and spacing 0.1 there are 2 dabs, each 0.4 of the way further. The last
        // point ends on the second dab, not on the pointer, and the remaining 0.05 counts toward
        // the next move.
        last.x -= (1.0f / dist) * dx * spacing;
        last.y -= (1.0f / dist) * dy * spacing;
        dabs.push_back(last);
    }
    return dabs;
}

std::shared_ptr<MaskImage> createBrushDab(BrushSetting setting, BaseBrushContext* context) {
    const DabGeometry g = brushDabGeometry(setting, context);
    const float r0 = g.innerRadius, r = g.outerRadius;
    if (!std::isfinite(r) || !std::isfinite(r0) || !(r > 0.0f)) return nullptr;
    // A dab of this radius covers the whole canvas from any point of it; a
    // larger one only costs memory and would overflow the pixel counts.
    const _Size<int> canvas = context->canvasSize;
    const float mostRadius = kMostDabRadiusPerSide * static_cast<float>(std::max({canvas.width, canvas.height, 1}));
    if (!(r <= mostRadius)) {
        VUSK_GUARD("Brush size is too large for the canvas");
        return nullptr;
    }
    // The side covers the radius on both sides of a centre pixel: a radius of 3 gives 7.
    const int n = static_cast<int>(2.0f * r + 1.0f);
    auto dab = std::make_shared<MaskImage>(_Size<int>{n, n}, 0.0f);

    // The fall-off is tabulated over the distance from centre to edge, so the exponential is not
    // computed for each pixel.
    std::array<float, kFalloffEntries> table{};
    const float r0n = r0 * (1.0f / r), bw = (r - r0) * (1.0f / r);
    for (int i = 0; i < kFalloffEntries; ++i) {
        // The step is 1/1023, the counterpart of the factor 1023 in s below. The two must change
        // together.
        const float x = static_cast<float>(i) * 0.0009775171f;
        float v = 0.0f;
        if (x < r0n) {
            v = 1.0f;
        } else if (bw >= 1e-6f) {
            // t runs from 0 at the inner radius to e at the outer one, so the value falls smoothly
            // from 1 to exp(-e * e), about 0.0006.
            const auto t =
                static_cast<float>(((static_cast<double>(x) - (1.0 - static_cast<double>(bw))) * 2.718281828459045) /
                                   static_cast<double>(bw));
            v = std::exp(-(t * t));
        }
        table[static_cast<std::size_t>(i)] = v * g.opacity;
    }

    // The centre is pixel c - 1: for radius 3, c is 4 and the centre is 3 in 0..6.
    const int c = static_cast<int>(r + 1.0f);
    const float s = (1.0f / r) * 1023.0f;
    forEachRow(n, [&](int y) {
        float* row = &dab->at(0, y);
        const int dy = c - y - 1;
        for (int x = 0; x < n; ++x) {
            const int dx = c - x - 1;
            const float d = std::sqrt(static_cast<float>(dx * dx + dy * dy));
            const int idx = static_cast<int>(d * s);
            // The corners of the square lie beyond the radius and would index past the table, so
            // they get 0.
            row[x] = idx > kFalloffEntries - 1 ? 0.0f : table[static_cast<std::size_t>(idx)];
        }
    });
    return dab;
}

bool updateBrushDab(BrushSetting setting, BaseBrushContext* context) {
    const DabGeometry g = brushDabGeometry(setting, context);
    // The derived radii are compared, not the setting, so sizes that round down to the same pixel
    // count share a dab. Opacity counts because it is multiplied into the pixels. After a failed
    // build brushDab is null, and the next call tries again.
    if (context->brushDab && isFloatEqual(g.innerRadius, context->brushDabRadii.x) &&
        isFloatEqual(g.outerRadius, context->brushDabRadii.y) && isFloatEqual(g.opacity, context->brushDabOpacity))
        return false;
    context->brushDabRadii = {g.innerRadius, g.outerRadius};
    context->brushDabOpacity = g.opacity;
    context->brushDab = createBrushDab(setting, context);
    return true;
}

// The main context uses the dab at canvas resolution. The working context needs it at the scale of
// its output: a region 2000 wide shown at 500 gives 0.25, so a dab 81 wide becomes 20.
std::shared_ptr<MaskImage> getStrokeBrushDab(BrushSetting setting, BaseBrushContext* context) {
    const bool rebuilt = updateBrushDab(setting, context);
    if (!context->isWorkingContext || !context->brushDab) return context->brushDab;
    const ImageTransformSettings& t = context->transformSettings;
    if (t.outputSize.width < 1 || t.outputSize.height < 1) return nullptr;
    const float sx = static_cast<float>(t.outputSize.width) / t.regionRect.width;
    const float sy = static_cast<float>(t.outputSize.height) / t.regionRect.height;
    // A rebuilt dab makes the scaled one stale even when the scale is unchanged.
    if (!rebuilt && context->scaledBrushDab && isFloatEqual(sx, context->scaledBrushDabScale.x) &&
        isFloatEqual(sy, context->scaledBrushDabScale.y))
        return context->scaledBrushDab;

    const MaskImage& dab = *context->brushDab;
    const float scaledWidth = static_cast<float>(dab.width()) * sx;
    const float scaledHeight = static_cast<float>(dab.height()) * sy;
    std::shared_ptr<MaskImage> result;
    // Below one pixel there is nothing to resize to, and the upper limit keeps the conversion to
    // int defined. Otherwise no dab is returned and processStroke reports failure.
    if (scaledWidth >= 1.0f && scaledHeight >= 1.0f && scaledWidth < kMaxPixelCoordinate &&
        scaledHeight < kMaxPixelCoordinate) {
        // A mask unit serves as the resizer here: its region is the whole dab and its output the
        // scaled size.
        MaskComputeUnit unit(context->brushDab);
        ImageTransformSettings s;
        s.canvasSize = {0, 0};
        s.regionRect = {0.0f, 0.0f, static_cast<float>(dab.width()), static_cast<float>(dab.height())};
        s.outputSize = {static_cast<int>(scaledWidth), static_cast<int>(scaledHeight)};
        unit.setTransformSettings(s);
        result = unit.getFullResult();
    }
    if (!result) {
        std::printf("Error: could not create resized brush.\n");
        std::fflush(stdout);
        return nullptr;
    }
    context->scaledBrushDab = std::make_shared<MaskImage>(result->data(), result->size());
    context->scaledBrushDabScale = {sx, sy};
    return context->scaledBrushDab;
}

AffineTransform canvasToGrid(const BaseBrushContext& context) {
    // Stays the identity for the main context, whose mask has canvas resolution. The working
    // context uses the same scale factors as getStrokeBrushDab, so dab positions and dab size fit
    // together.
    AffineTransform toGrid = AffineTransform::identity();
    if (context.isWorkingContext) {
        const ImageTransformSettings& t = context.transformSettings;
        toGrid.scale(static_cast<float>(t.outputSize.width) / t.regionRect.width,
                     static_cast<float>(t.outputSize.height) / t.regionRect.height);
        toGrid.translate(-t.regionRect.x, -t.regionRect.y);
        if (carriesCrop(t)) toGrid.prepend(t.crop.getAffineTransform());
    }
    return toGrid;
}

// Returns false and clears lastOperationSucceeded when no dab is due or none can be drawn. out is
// written only once a dab image is available, so callers should use it only after true.
bool processStroke(_Point<float> position, BrushSetting setting, BaseBrushContext* context, _Rect<int>& out) {
    const std::vector<_Point<float>> dabs = generateStrokeBrushes(position, setting, context);
    if (dabs.empty()) {
        context->lastOperationSucceeded = false;
        return false;
    }
    const std::shared_ptr<MaskImage> dab = getStrokeBrushDab(setting, context);
    if (!dab) {
        context->lastOperationSucceeded = false;
        return false;
    }
    out = RectZero;
    MaskImage* a = context->strokeMask.get();
    MaskImage* b = context->baseMask.get();
    MaskImage* c = context->mask.get();
    if (!a || !b || !c) {
        context->lastOperationSucceeded = false;
        return false;
    }
    // One pair of coordinates addresses all three images in the loop below, so their sizes must
    // agree.
    if (!sameSize(*a, *b) || !sameSize(*b, *c)) {
        VUSK_GUARD("Incosistence in buffers sizes.");
        context->lastOperationSucceeded = false;
        return false;
    }

    const AffineTransform toGrid = canvasToGrid(*context);

    const float opacity = setting.opacity;
    // The dab's values already contain the opacity, so dividing by it makes the centre weight 1
    // for a hard brush and 0.32 for the softest. At opacity 0.8 the first hard dab reaches 0.8 at
    // once, while the softest reaches 0.256 and then about 0.43, approaching 0.8 without passing
    // it.
    const float f = (1.0f - 0.68f * setting.softness) / opacity;
    const float w = static_cast<float>(context->canvasSize.width), h = static_cast<float>(context->canvasSize.height);
    const int bw = dab->width(), bh = dab->height();
    const BrushMode mode = context->brushMode;
    for (const _Point<float>& p : dabs) {
        _Point<float> q{w * p.x, h * p.y};
        q = toGrid.transformPoint(q);
        _Rect<int> r = RectZero;
        // A position too far out, or not a number, is skipped and leaves the dab's rectangle
        // empty.
        if (std::fabs(q.x) < kMaxPixelCoordinate && std::fabs(q.y) < kMaxPixelCoordinate) {
            const int x0 = static_cast<int>(q.x) - bw / 2, y0 = static_cast<int>(q.y) - bh / 2;
            // x0 and y0 stay unclipped because they locate the dab's own pixels. With x0 = -3 and
            // a dab 7 wide, 4 columns are drawn from x = 0, read from dab column 3 on.
            const int x = std::max(x0, 0), y = std::max(y0, 0);
            const int width = std::min(c->width(), x0 + bw) - x, height = std::min(c->height(), y0 + bh) - y;
            if (width >= 1 && height >= 1) r = {x, y, width, height};
            for (int py = r.y; py < r.y + r.height; ++py) {
                const float* v = &dab->at(r.x - x0, py - y0);
                float* sa = &a->at(r.x, py);
                const float* sb = &b->at(r.x, py);
                float* sc = &c->at(r.x, py);
                for (int i = 0; i < r.width; ++i) {
                    const float s = sa[i];
                    const float t = (opacity - s) * v[i] * f + s;
                    // A NaN t (opacity 0) keeps s.
                    const float coverage = t > s ? t : s;
                    sa[i] = coverage;
                    // Composed from the base and not from the current mask, so overlapping dabs of
                    // one stroke do not multiply their effect.
                    sc[i] = composeMode(mode, sb[i], coverage);
                }
            }
        }
        out = uniteRects(out, r);
    }
    // Finish and cancel copy and clear only inside these rectangles, so every changed pixel has to
    // be covered by them.
    context->maskUpdateRect = uniteRects(context->maskUpdateRect, out);
    context->strokeUpdateRect = uniteRects(context->strokeUpdateRect, out);
    context->tellUpdated(out);
    return true;
}

void processFinishStroke(BaseBrushContext* context) {
    endStroke(context);
    // Makes the stroke permanent: the next stroke composes over this result, and a later cancel
    // can no longer undo it. It has to run before the rectangle is reset.
    if (context->mask && context->baseMask) copyInside(*context->mask, *context->baseMask, context->maskUpdateRect);
    context->maskUpdateRect = RectZero;
    if (context->strokeMask) clearInside(*context->strokeMask, context->strokeUpdateRect);
    context->strokeUpdateRect = RectZero;
}

bool processCancelStroke(BaseBrushContext* context, _Rect<int>& out) {
    if (!context->strokeInProgress) {
        VUSK_GUARD("Can't cancel stroke! Itsn't already beeing in progress!");
        context->lastOperationSucceeded = false;
        return false;
    }
    endStroke(context);
    // The reverse of the copy in processFinishStroke: the base overwrites what the stroke drew.
    if (context->mask && context->baseMask) copyInside(*context->baseMask, *context->mask, context->maskUpdateRect);
    if (context->strokeMask) clearInside(*context->strokeMask, context->strokeUpdateRect);
    // Saved before the reset, because the caller and tellUpdated still need the restored area.
    out = context->maskUpdateRect;
    context->maskUpdateRect = context->strokeUpdateRect = RectZero;
    context->tellUpdated(out);
    return true;
}

}  // namespace vusk::BrushUtils
