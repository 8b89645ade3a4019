/*
 * Turns effect parameters and the call's region into whole-pixel blur settings, and holds the
 * small steps around a blur run. Lengths are first worked out in the picture's pixels, then moved
 * into the input's by one scale factor, so a cropped or reduced preview follows the full picture.
 * The run templates build the call first, stop early if it passes, hand its settings to the blur,
 * and may mix by opacity last.
 */
#include "effects/blur/VariableBlurCall.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "effects/detail/BlurFamily.h"
#include "io/Image.h"

namespace vusk {

namespace {

// Truncation into a range that the blur's integer geometry cannot overflow,
// whatever a hostile region makes of the scale.
int truncRadius(float v) {
    constexpr float kLimit = 1.0e8f;
    // NaN fails every comparison, so clamp would hand it through to the int cast, which is
    // undefined for it.
    if (!(v == v)) return 0;
    return static_cast<int>(std::clamp(v, -kLimit, kLimit));
}

}  // namespace

VariableBlurCall variableBlurCall(const EffectParameters& parameters, const EffectCallContext& ctx,
                                  const VariableBlurShape& shape) {
    const int W = ctx.inImage->width(), H = ctx.inImage->height();
    VariableBlurCall call;
    call.opacity = mapParameterValue(parameters, "Opacity", 0.0f, 1.0f);
    float fade = 0.0f, highlights = 0.0f;
    if (shape.fadeAndHighlights) {
        fade = mapParameterValue(parameters, "Fade", 1.0f, 0.6f);
        highlights = mapParameterValue(parameters, "Highlights", 0.0f, 1.0f);
    }

    const _Rect<int>& region = ctx.rect;
    bool whole = !ctx.image || region.width <= 0 || region.height <= 0;
    _Size<int> full{W, H};
    if (!whole) {
        full = ctx.image->size();
        // A region as large as the picture takes the simple path: scale 1, no offset, lengths from
        // the input's own sides.
        whole = full.width == region.width && full.height == region.height;
    }
    float scale = 1.0f;
    int minSide = std::min(W, H);
    int X = 0, Y = 0;
    if (whole) {
        X = truncRadius(mapParameterValue(parameters, "X", 0.0f, static_cast<float>(W - 1)));
        Y = truncRadius(mapParameterValue(parameters, "Y", 0.0f, static_cast<float>(H - 1)));
    } else {
        scale = static_cast<float>(W) / static_cast<float>(region.width);
        minSide = std::min(full.width, full.height);
        // With region x 1000, width 2000 and an input 1000 wide, picture column 2500 becomes (2500
        // - 1000) * 0.5 = 750. A centre outside the region lands outside the input.
        X = truncRadius((mapParameterValue(parameters, "X", 0.0f, static_cast<float>(full.width - 1)) -
                         static_cast<float>(region.x)) *
                        scale);
        Y = truncRadius((mapParameterValue(parameters, "Y", 0.0f, static_cast<float>(full.height - 1)) -
                         static_cast<float>(region.y)) *
                        scale);
    }
    call.amount = mapParameterValue(parameters, "Amount", 0.0f, shape.amountMax);
    const float base = static_cast<float>(minSide) * (1.0f / 1080.0f);
    // Truncated here and again after scaling: side 1620 and amount 15 give 22.5, so 22, then 11 at
    // scale 0.5.
    const int r0 = truncRadius(base * call.amount);
    int minBand = truncRadius(base * 200.0f);
    // Sides under 6 pixels truncate to 0.
    if (minBand == 0) minBand = 1;
    const int halfSide = minSide / 2;
    const int inner =
        truncRadius(mapParameterValue(parameters, shape.innerName, 0.0f, static_cast<float>(halfSide)) * scale);
    const int outer = truncRadius(
        mapParameterValue(parameters, shape.differenceName, static_cast<float>(minBand), static_cast<float>(minSide)) *
            scale +
        static_cast<float>(inner));
    const int marker = truncRadius(
        mapParameterValue(parameters, shape.differenceName, static_cast<float>(minBand), static_cast<float>(halfSide)) *
            scale +
        static_cast<float>(inner));
    int maxRadius = truncRadius(static_cast<float>(r0) * scale);
    // zoomRadius caps its result at maxRadius, so 0 here would defeat its minimum of 1.
    if (maxRadius == 0) maxRadius = 1;

    GradientBlurSettings& s = call.settings;
    s.height = H;
    s.width = W;
    s.innerRadius = inner;
    s.outerRadius = outer;
    s.centerX = X;
    s.centerY = Y;
    s.maxRadius = maxRadius;
    s.minSide = minSide;
    if (shape.angle) {
        s.angleDegrees = 180.0f - getParameterValue(parameters, "Angle");
        s.angle = s.angleDegrees * std::numbers::pi_v<float> / 180.0f;
    }
    s.markerRadius = marker;
    s.fade = fade;
    s.highlights = highlights;
    return call;
}

bool showsControlPoints(const std::shared_ptr<EffectContext>& context) { return context && !context->exportMode; }

void finishVariableBlur(EffectCallContext& ctx, float opacity) {
    // The mix reads the input again, so its pixels must still be unblurred; full opacity skips it.
    if (opacity < 1.0f)
        mixWithInput(ctx.inImage->data(), ctx.outImage->data(), ctx.inImage->width(), ctx.inImage->height(), opacity);
}

}  // namespace vusk
