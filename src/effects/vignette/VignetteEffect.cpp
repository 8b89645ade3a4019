/*
 * Turns the parameters, the crop and the region being rendered into the geometry of one
 * CheatVignette, then lets it weigh the pixels. processImage picks the blend and strength, then
 * the frame the shape is laid out on, and only then builds the outline, places it and runs the
 * rows. Without a rotated crop the rows write the output directly. With one they fill a mask of
 * the frame, and a last pass here looks up each output pixel's weight in it.
 */
#include "effects/vignette/VignetteEffect.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "effects/EffectChecks.h"
#include "effects/vignette/VignetteRenderer.h"
#include "filters/PixelLoops.h"
#include "frame/EffectIds.h"
#include "frame/VuskContext.h"
#include "io/Image.h"
#include "processing/EffectFactory.h"
#include "processing/ImageTransformSettings.h"

namespace vusk {

namespace {

constexpr char kDarkMode[] = "DarkMode";
constexpr char kAmount[] = "Amount";
constexpr char kSize[] = "Vignette Size";
constexpr char kRoundness[] = "Roundness";
constexpr char kFeather[] = "Feather";
constexpr char kInnerLight[] = "Inner Light";
constexpr char kCropMode[] = "CropMode";
constexpr char kOffsetX[] = "Offset X";
constexpr char kOffsetY[] = "Offset Y";

// The S-curve darkening is gentler than the multiply for the same amount.
constexpr float kSCurveStrength = 0.45f;

// Reads a parameter by position, so the indices used in processImage must follow the order of the
// list in defaultParameters; an entry inserted there shifts the ones after it.
float mapAt(const EffectParameters& p, std::size_t i, float outMin, float outMax, float outMid) {
    return mapParameterToRange(p, p[i], outMin, outMax, outMid);
}

}  // namespace

VignetteEffect::VignetteEffect() : Effect(effect_id::VUSKVignetteEffect) { setParametersDefault(); }

std::vector<Parameter> VignetteEffect::defaultParameters() const {
    const auto identity = [](float x) { return x; };
    // The default host darkens by multiplying, the others along the S-curve.
    const auto context = getVuskContext();
    const bool defaultHost = !context || context->applicationContext == APPLICATION_CONTEXT_DEFAULT;
    return {Parameter(kDarkMode, 0.0f, 100.0f, defaultHost ? 10.0f : 0.0f, false, identity),
            Parameter(kAmount, -100.0f, 100.0f, 0.0f, false, identity),
            Parameter(kSize, 0.0f, 100.0f, 50.0f, false, identity),
            Parameter(kRoundness, -100.0f, 100.0f, 0.0f, false, identity),
            Parameter(kFeather, -100.0f, 100.0f, 0.0f, false, identity),
            Parameter(kInnerLight, 0.0f, 100.0f, 0.0f, false, identity),
            Parameter(kCropMode, 0.0f, 100.0f, 0.0f, false, identity),
            Parameter(kOffsetX, -100.0f, 100.0f, 0.0f, false, identity),
            Parameter(kOffsetY, -100.0f, 100.0f, 0.0f, false, identity)};
}

bool VignetteEffect::processImage(EffectCallContext& ctx) {
    if (!hasOutputOfInputSize(ctx)) return false;
    const EffectParameters& p = parameters();
    // Truncation makes steps ten wide: values below 10 give 0, and the default host's 10 gives 1.
    // The crop mode below is read the same way, so 10 up to just under 20 counts as mode 1.
    const int darkMode = static_cast<int>(0.1f * mapAt(p, 0, 0.0f, 100.0f, 50.0f));
    const float amount = mapAt(p, 1, -1.0f, 1.0f, 0.0f);
    const float size = mapAt(p, 2, 0.125f, 0.8f, 0.5f);
    const float roundness = mapAt(p, 3, -1.0f, 1.0f, 0.0f);
    float feather = mapAt(p, 4, 0.15f, 5.33f, 2.74f);
    const float light = mapAt(p, 5, 0.0f, 0.5f, 0.25f);
    const int cropMode = static_cast<int>(0.1f * mapAt(p, 6, 0.0f, 100.0f, 50.0f));
    const auto& in = *ctx.inImage;
    const int inW = in.width();
    const int inH = in.height();
    if (amount == 0.0f || inW <= 0 || inH <= 0) {
        in.copyTo(ctx.outImage);
        return true;
    }

    // Negative roundness lowers the widest feather, from 5.33 near 0 to 3.04 at -0.5 and 0.75 at
    // -1.
    if (roundness < 0.0f) feather = mapParameterValue(p, kFeather, 0.15f, 5.33f + 4.58f * roundness);
    const float s2 = mapParameterValue(p, kSize, -1.0f, 1.0f);
    // A size under 50 narrows the feather as well: size 25 gives -0.5 here and a factor of 0.75,
    // size 0 a factor of 0.5.
    if (s2 < 0.0f) feather *= 1.0f + 0.5f * s2;

    const auto additional = additionalSettings();
    const ImageTransformSettings t =
        additional && additional->transformSettings ? *additional->transformSettings : ImageTransformSettings{};
    const float theta = t.crop.getRotation();
    const float sinA = std::sin(-theta);
    const float cosA = std::cos(-theta);
    // The crop's angle matters only in mode 1; otherwise the direct path writes the output without
    // a mask.
    const bool rotated = sinA != 0.0f && cropMode == 1;
    const std::shared_ptr<CheatVignette> renderer =
        rotated ? std::shared_ptr<CheatVignette>(std::make_shared<RotatedVignette>())
                : std::make_shared<CheatVignette>();
    CheatVignette& v = *renderer;

    // The cube keeps the sign and makes small amounts finer: -50 becomes -0.125, and about -0.056
    // once the S-curve factor is applied. From then on the sign lives only in the blend chosen
    // here, as the rows use the absolute value.
    v.strength = amount * amount * amount;
    v.innerLight = light;
    if (amount > 0.0f) {
        v.blend = VignetteBlend::Screen;
    } else if (darkMode == 0) {
        v.blend = VignetteBlend::SCurveDarken;
        v.strength *= kSCurveStrength;
    } else {
        v.blend = VignetteBlend::Multiply;
    }

    // Where the input lies in the frame the vignette is laid out on. Without
    // a source picture or a region of no size the input is the whole frame.
    const _Rect<int>& r = ctx.rect;
    const bool regionKnown = ctx.image && r.width > 0 && r.height > 0;
    const bool wholeImage = !regionKnown || ctx.image->size() == _Size<int>(r.width, r.height);
    int frameW = inW, frameH = inH;
    int cx0 = 0, cy0 = 0, cw = 0, ch = 0;
    float scale = 1.0f;
    int dx = 0, dy = 0, padX = 0, padY = 0;
    v.width = inW;
    v.height = inH;
    if (wholeImage) {
        v.centreX = static_cast<int>(mapParameterValue(p, kOffsetX, 0.0f, static_cast<float>(inW)));
        v.centreY = static_cast<int>(mapParameterValue(p, kOffsetY, 0.0f, static_cast<float>(inH)));
        // The outline is built for a centred shape, so it has to move by the distance between the
        // middle and the chosen centre. The absolute value serves because the renderer counts
        // columns and rows from the edge farther from the centre.
        dx = static_cast<int>(std::fabs(inW * 0.5f - static_cast<float>(v.centreX)));
        dy = static_cast<int>(std::fabs(inH * 0.5f - static_cast<float>(v.centreY)));
        padX = regionKnown ? r.x : 0;
        padY = regionKnown ? r.y : 0;
    } else {
        const _Size<int> source = ctx.image->size();
        frameW = source.width;
        frameH = source.height;
        // Outside mode 1 a crop is itself the frame. In mode 1 the frame is the canvas when its
        // size is known, and the crop's corner is kept so that region positions can be moved onto
        // it.
        if (t.crop != CropDescription() && cropMode != 1) {
            frameW = t.crop.getCropRect().width;
            frameH = t.crop.getCropRect().height;
        } else if (t.canvasSize != _Size<int>(0, 0)) {
            frameW = t.canvasSize.width;
            frameH = t.canvasSize.height;
            if (cropMode == 1) {
                const _Rect<int> c = t.crop.getCropRect();
                cx0 = c.x;
                cy0 = c.y;
                cw = c.width;
                ch = c.height;
            }
        }
        scale = static_cast<float>(inW) / static_cast<float>(r.width);
        const float ox = mapParameterValue(p, kOffsetX, 0.0f, static_cast<float>(frameW - 1));
        const float oy = mapParameterValue(p, kOffsetY, 0.0f, static_cast<float>(frameH - 1));
        // The centre in input pixels, which may lie outside the input. For a region at 3000, 1000
        // wide, in a frame 4000 wide and rendered 500 wide, scale is 0.5 and the default centre
        // lands at (1999.5 - 3000) x 0.5, truncated to -500.
        v.centreX = static_cast<int>((ox - static_cast<float>(r.x + cx0)) * scale);
        v.centreY = static_cast<int>((oy - static_cast<float>(r.y + cy0)) * scale);
        dx = static_cast<int>(static_cast<float>(static_cast<int>(frameW * 0.5f - ox)) * scale);
        dy = static_cast<int>(static_cast<float>(static_cast<int>(frameH * 0.5f - oy)) * scale);
        float px, py;
        // The padding is the part of the frame beyond the input's edge that the renderer counts
        // from: the right edge when the centre lies left of the input's middle, otherwise the left
        // edge, where the shift changes sign too.
        if (v.width * 0.5 - v.centreX > 0) {
            px = static_cast<float>(frameW - r.width - r.x - cx0);
        } else {
            dx = -dx;
            px = static_cast<float>(r.x + cx0);
        }
        if (v.height * 0.5 - v.centreY > 0) {
            py = static_cast<float>(frameH - r.height - r.y - cy0);
        } else {
            dy = -dy;
            py = static_cast<float>(r.y + cy0);
        }
        padX = static_cast<int>(px * scale);
        padY = static_cast<int>(py * scale);
    }
    if (rotated) {
        // The mask covers the whole frame at full size, so the centre, shift, padding and scale
        // worked out above are replaced. This has to come before the feather radius, the centre
        // shifts and the arc, which read them.
        v.centreX = static_cast<int>(mapParameterValue(p, kOffsetX, 0.0f, static_cast<float>(frameW - 1)));
        v.centreY = static_cast<int>(mapParameterValue(p, kOffsetY, 0.0f, static_cast<float>(frameH - 1)));
        dx = static_cast<int>(std::fabs(frameW * 0.5 - v.centreX));
        dy = static_cast<int>(std::fabs(frameH * 0.5 - v.centreY));
        padX = padY = 0;
        scale = 1.0f;
        v.width = frameW;
        v.height = frameH;
        v.mask.assign(static_cast<std::size_t>(frameW) * static_cast<std::size_t>(frameH), 0.0f);
    }

    v.featherRadius = static_cast<float>(std::min(frameW, frameH) / 10) * feather * scale;
    v.centreShiftX = static_cast<int>(v.width * 0.5f - static_cast<float>(v.centreX));
    v.centreShiftY = static_cast<int>(v.height * 0.5f - static_cast<float>(v.centreY));
    v.absoluteStrength = std::fabs(v.strength);
    v.input = in.data();
    v.output = ctx.outImage->data();

    // A frame of a few pixels has no outline to measure against, nor a
    // feathered edge (its smaller side is under ten pixels).
    if (!(v.featherRadius > 0.0f) ||
        !v.buildArc(static_cast<int>(frameW * scale), static_cast<int>(frameH * scale), size, roundness)) {
        in.copyTo(ctx.outImage);
        return true;
    }
    v.placeOutline(static_cast<float>(dx - padX), static_cast<float>(dy - padY));
    v.runRows();
    if (!rotated) return true;

    // Each pixel of the rotated crop looks up its weight on the canvas; the
    // truncation can step just outside it, so positions are kept inside.
    const float rotScale = regionKnown ? static_cast<float>(inW) / static_cast<float>(r.width) : 1.0f;
    const float rx = regionKnown ? static_cast<float>(r.x) : 0.0f;
    const float ry = regionKnown ? static_cast<float>(r.y) : 0.0f;
    const int hcw = cw / 2;
    const int hch = ch / 2;
    const PixelRGB<float>* src = in.data();
    PixelRGB<float>* out = ctx.outImage->data();
    forEachRow(inH, [&](int y) {
        // Measured from the crop's middle in unscaled pixels, so that the rotation turns about
        // that middle; adding the half size and the crop's corner then gives canvas positions. A
        // pixel at the middle has X = Y = 0 and maps to the crop's centre whatever the angle.
        const float Y = static_cast<float>(y) / rotScale - static_cast<float>(hch) + ry;
        for (int x = 0; x < inW; ++x) {
            const float X = static_cast<float>(x) / rotScale - static_cast<float>(hcw) + rx;
            const int column =
                std::clamp(static_cast<int>(cosA * X - sinA * Y + static_cast<float>(hcw + cx0)), 0, frameW - 1);
            const int row =
                std::clamp(static_cast<int>(sinA * X + cosA * Y + static_cast<float>(hch + cy0)), 0, frameH - 1);
            const float weight = v.mask[static_cast<std::size_t>(row) * frameW + column];
            const std::size_t i = static_cast<std::size_t>(y) * inW + x;
            // The mask holds bare weights, so the strength is multiplied in here, as plotSymmetric
            // does on the direct path.
            out[i] = v.vignettePixel(src[i], weight, weight * v.absoluteStrength);
        }
    });
    return true;
}

}  // namespace vusk

VUSK_REGISTER_EFFECT(vusk::VignetteEffect, vusk::effect_id::VUSKVignetteEffect)
