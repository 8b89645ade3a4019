/*
 * Edits whole masks: adds a linear or an elliptical gradient, or applies feather and density and
 * takes them back. The gradients read baseMask and write mask, so running one again with other
 * settings replaces its result as long as baseMask stays the same. On a working context with a
 * crop they first carry their canvas geometry into crop space. Feather and density are tied to
 * their undo by baseMask and a flag in the context, so the two have to run in turn.
 */
#include "retouch/GradientOperations.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/Guard.h"
#include "filters/BoxFilter.h"
#include "filters/PixelLoops.h"

namespace vusk {

namespace {

// Where mask pixels lie in the reference space of the gradients: the canvas,
// or on a working context its region, with the crop size as reference when
// the settings carry a crop.
struct ReferenceMapping {
    float x0, y0, rw, rh, sw, sh;
    float mw, mh;

    // With a mask 250 wide over a region 500 wide that starts at 1000, x = 10 lies at 10 * 500 /
    // 250 + 1000 = 1020.
    float u(int x) const { return static_cast<float>(x) * rw / mw + x0; }
    float v(int y) const { return static_cast<float>(y) * rh / mh + y0; }
};

// Reads the mask's size without a test, so callers go through gradientMasksUsable first.
ReferenceMapping referenceMapping(const BaseBrushContext& context) {
    const float cw = static_cast<float>(context.canvasSize.width);
    const float ch = static_cast<float>(context.canvasSize.height);
    ReferenceMapping m{0.0f,
                       0.0f,
                       cw,
                       ch,
                       cw,
                       ch,
                       static_cast<float>(context.mask->width()),
                       static_cast<float>(context.mask->height())};
    if (context.isWorkingContext) {
        const ImageTransformSettings& t = context.transformSettings;
        m.x0 = t.regionRect.x;
        m.y0 = t.regionRect.y;
        m.rw = t.regionRect.width;
        m.rh = t.regionRect.height;
        if (carriesCrop(t)) {
            m.sw = static_cast<float>(t.crop.getCropRect().width);
            m.sh = static_cast<float>(t.crop.getCropRect().height);
        }
    }
    return m;
}

bool workingWithCrop(const BaseBrushContext& context) {
    return context.isWorkingContext && carriesCrop(context.transformSettings);
}

// Both masks present and of one size; the refusal is printed by the caller's signature.
bool gradientMasksUsable(const BaseBrushContext& context, bool& sizesDiffer) {
    sizesDiffer = false;
    if (!context.mask || !context.baseMask) return false;
    sizesDiffer = context.mask->size() != context.baseMask->size();
    return !sizesDiffer;
}

}  // namespace

void AppendGradientOperation::execute(std::shared_ptr<BaseBrushContext> context) {
    bool sizesDiffer = false;
    if (!gradientMasksUsable(*context, sizesDiffer)) {
        // A missing mask ends the operation silently; only a difference in size is reported.
        if (sizesDiffer) VUSK_GUARD("Sizes should be equal");
        return;
    }
    const ReferenceMapping m = referenceMapping(*context);
    _Point<float> p = point_;
    float a = angle_, halfWidth = halfWidth_;
    if (workingWithCrop(*context)) {
        const CropDescription& crop = context->transformSettings.crop;
        const float cw = static_cast<float>(context->canvasSize.width);
        const float ch = static_cast<float>(context->canvasSize.height);
        // The point is a fraction of the canvas: it is scaled to pixels, moved by the crop
        // transform and turned into a fraction of the crop. halfWidth is a fraction of the height,
        // so 0.05 of 3000 becomes 0.1 of 1500, still 150 pixels.
        const _Point<float> k = crop.getAffineTransform().transformPoint({p.x * cw, p.y * ch});
        p = {k.x / m.sw, k.y / m.sh};
        a += crop.getRotation();
        halfWidth = halfWidth * ch / m.sh;
    }
    const float c = std::cos(a), s = std::sin(a);
    const float transition = 2.0f * halfWidth * m.sh;
    const float lineX = m.sw * p.x, lineY = m.sh * p.y;
    MaskImage& mask = *context->mask;
    const MaskImage& base = *context->baseMask;
    forEachRow(mask.height(), [&](int y) {
        const float v = m.v(y);
        float* out = &mask.at(0, y);
        const float* in = &base.at(0, y);
        for (int x = 0, w = mask.width(); x < w; ++x) {
            // Signed distance from the line through the point; at angle 0 it is v - lineY,
            // negative in the rows above the line.
            const float d = (v - lineY) * c - (m.u(x) - lineX) * s;
            float g;
            // Over a transition of 100 the gradient is 1 at d = -50, 0.5 at 0, 0.25 at 25 and 0 at
            // 50. A transition near zero becomes a hard step, which avoids dividing by it.
            if (transition >= 1e-5f)
                g = d < -transition / 2 ? 1.0f : d > transition / 2 ? 0.0f : std::max(0.0f, 0.5f - d / transition);
            else
                g = d >= 0.0f ? 0.0f : 1.0f;
            g = std::min(g, 1.0f);
            // Inverting subtracts the gradient from the base mask, while the radial operation adds
            // the complement.
            if (invert_) g = -g;
            out[x] = clampUnit(in[x] + g);
        }
    });
    context->maskUpdateRect = mask.rect();
    context->tellUpdated(mask.rect());
}

void AppendRadialGradientOperation::execute(std::shared_ptr<BaseBrushContext> context) {
    BaseBrushOperation::execute(context);
    bool sizesDiffer = false;
    if (!gradientMasksUsable(*context, sizesDiffer)) {
        if (sizesDiffer) VUSK_GUARD("Sizes should be equal");
        return;
    }
    const ReferenceMapping m = referenceMapping(*context);
    _Point<float> q = centre_;
    float a = angle_, r0 = innerRadius_, r1 = outerRadius_;
    if (workingWithCrop(*context)) {
        const CropDescription& crop = context->transformSettings.crop;
        const float cw = static_cast<float>(context->canvasSize.width);
        const float ch = static_cast<float>(context->canvasSize.height);
        const _Point<float> k = crop.getAffineTransform().transformPoint({q.x * cw, q.y * ch});
        q = {k.x / m.sw, k.y / m.sh};
        // The rotation is subtracted here but added for the linear gradient, because the formulas
        // turn opposite ways: c * Y + s * X below against c * Y - s * X there.
        a -= crop.getRotation();
        // Radii are fractions of the shorter side. From a 4000 x 3000 canvas to a 2000 x 1500 crop
        // the scale is 2, so 0.1 becomes 0.2 and stays 300 pixels.
        const float scale = std::min(cw, ch) / std::min(m.sw, m.sh);
        r0 *= scale;
        r1 *= scale;
    }
    const float shorter = std::min(m.sw, m.sh);
    const float qx = m.sw * q.x, qy = m.sh * q.y;
    const float c = std::cos(a), s = std::sin(a), k = aspect_;
    const float ramp = r1 - r0;
    // Equal radii (or an outer radius inside the inner one) give a hard edge
    // at the inner radius instead of 0/0.
    const bool hardEdge = !(ramp > 0.0f);
    MaskImage& mask = *context->mask;
    const MaskImage& base = *context->baseMask;
    forEachRow(base.height(), [&](int y) {
        const float Y = (m.v(y) - qy) / shorter;
        float* out = &mask.at(0, y);
        const float* in = &base.at(0, y);
        for (int x = 0, w = base.width(); x < w; ++x) {
            const float X = (m.u(x) - qx) / shorter;
            // Dividing by the aspect stretches the ellipse along one rotated axis: 2 makes it
            // reach twice as far there.
            const float P = (c * Y + s * X) / k, Q = c * X - s * Y;
            const float r = std::sqrt(P * P + Q * Q) - r0;
            // The value is 0 up to the inner radius and 1 from the outer one: radii 0.2 and 0.4
            // give 0.05 / 0.2 = 0.25 at distance 0.25.
            float t = hardEdge ? (r > 0.0f ? 1.0f : 0.0f) : clampUnit(r / ramp);
            if (invert_) t = 1.0f - t;
            out[x] = clampUnit(in[x] + t);
        }
    });
    context->maskUpdateRect = mask.rect();
    context->tellUpdated(mask.rect());
}

void ApplyFeatherAndDensityOperation::apply(BrushContext* context) {
    if (!hasFeatherOrDensity(*context) || !context->mask) return;
    // The undo operation does nothing unless this flag is set.
    context->featherAndDensityApplied = true;
    MaskImage& mask = *context->mask;
    if (context->baseMask) {
        copyMaskSamples(mask, context->baseMask);
        context->maskUpdateRect = RectZero;
    }
    if (hasFeather(*context)) {
        float r = context->feather;
        if (context->isWorkingContext) {
            const ImageTransformSettings& t = context->transformSettings;
            // Brings the feather to the view's scale, as the mean of both directions: a 1000 x 800
            // region shown at 500 x 400 turns 20 into 10.
            r *= (static_cast<float>(t.outputSize.height) / t.regionRect.height +
                  static_cast<float>(t.outputSize.width) / t.regionRect.width) /
                 2.0f;
        }
        // A radius beyond the mask blurs no further; this also keeps negative
        // and not-a-number radii out of the integer conversion.
        const float largest = static_cast<float>(std::max(mask.width(), mask.height()));
        r = r > 0.0f ? std::min(r, largest) : 0.0f;
        MaskImage scratch(mask);
        const int w = mask.width(), h = mask.height();
        // Three box passes of growing radius approximate a gaussian.
        boxFilter(mask.data(), scratch.data(), w, h, static_cast<int>(r * 0.25f));
        // The pass radii are cut to whole pixels: r = 10 gives 2, 5 and 10, and r below 1 gives 0
        // each time.
        boxFilter(scratch.data(), mask.data(), w, h, static_cast<int>(r * 0.5f));
        boxFilter(mask.data(), scratch.data(), w, h, static_cast<int>(r));
    }
    if (hasDensity(*context)) {
        // Outside 0..100 the lift would push samples out of 0..1.
        const float d = clampUnit(context->density * 0.01f);
        // Density lifts samples toward 1: at 100 they stay, at 0 all become 1, and at 50 a sample
        // of 0.2 becomes 0.8 * 0.5 + 0.2 = 0.6.
        forEachRow(mask.height(), [&](int y) {
            float* row = &mask.at(0, y);
            for (int x = 0, w = mask.width(); x < w; ++x) row[x] = (1.0f - row[x]) * (1.0f - d) + row[x];
        });
    }
    context->tellUpdated(mask.rect());
}

void UnapplyFeatherAndDensityOperation::apply(BrushContext* context) {
    // The settings must still be in place here: once feather and density are cleared, this returns
    // early and the flag stays set.
    if (!hasFeatherOrDensity(*context) || !context->featherAndDensityApplied) return;
    if (context->mask && context->baseMask) copyMaskSamples(*context->baseMask, context->mask);
    context->featherAndDensityApplied = false;
    if (context->mask) context->tellUpdated(context->mask->rect());
}

}  // namespace vusk
