/*
 * Runs four member effects in a fixed order, passing the picture between a work buffer and the
 * output, and then blends the outcome back over the input. The blend weight is the sky mask times
 * a fade that falls off below the last sky row. One slider drives all the members and has to be
 * passed on to them before the chain runs. Mask and fade are each mapped through the transform
 * settings, since the input may be a region of a cropped or turned picture. Without enough
 * detected sky the input is copied through.
 */
#include "effects/color/SkyEnhancerEffect.h"

#include <algorithm>
#include <cmath>
#include <future>
#include <optional>

#include "color/ImageDataResample.h"
#include "core/MaskImage.h"
#include "effects/color/ChannelsEffect.h"
#include "effects/color/PolarizeEffect.h"
#include "effects/tone/ContrastEffect.h"
#include "effects/tone/HighlightsEffect.h"
#include "filters/PixelLoops.h"
#include "frame/EffectIds.h"
#include "io/Image.h"
#include "processing/EffectFactory.h"

namespace vusk {

namespace {

// The members' sliders per unit of "Amount".
constexpr float kHighlightsShare = -80.0f;
constexpr float kPolarizeShare = 60.0f;
constexpr float kContrastShare = 40.0f;
constexpr float kYellowShare = 40.0f;
// The fade runs over a third of the height, centred this far (in heights)
// below the last sky row.
constexpr float kFadeBelowSky = 0.68f;
constexpr float kFadeWidth = 0.33333334f;
constexpr float kLeastFadeWidth = 0.00001f;

void setMemberSlider(Effect& member, const char* name, float value) {
    // A member without a slider of this name is left as it is, with no error.
    if (Parameter* p = findParameter(member.parameters(), name)) p->setValue(value);
}

// The sky result, or nothing when the source has none or its detection failed.
std::optional<SkyDetectionResult> skyOf(const std::shared_ptr<Image>& image) {
    if (!image) return std::nullopt;
    // Only a future_error counts as missing sky; other exceptions pass on to the caller.
    try {
        return image->getSky();
    } catch (const std::future_error&) {
        return std::nullopt;
    }
}

// Source-to-canvas transform: the extra transform when in force, then the crop.
AffineTransform sourceToCanvas(const ImageTransformSettings& t) {
    AffineTransform m = t.transformKind == 1 ? t.affineTransform() : AffineTransform::identity();
    m.append(t.crop.getAffineTransform());
    return m;
}

// Maps a region pixel to source coordinates centred on the source, and the
// source height they are measured against.
struct RowPlacement {
    _Rect<float> region;
    float stepX = 0, stepY = 0;
    AffineTransform canvasToSource = AffineTransform::identity();
    float halfW = 0, halfH = 0, height = 0;

    float rowPosition(int x, int y) const {
        // Goes from output pixel to canvas to source, then measures from the middle: the top edge
        // is -0.5 and the bottom edge 0.5. In a source 3000 high, row 750 gives (750 - 1500) /
        // 3000 = -0.25.
        const _Point<float> canvas{region.x + static_cast<float>(x) * stepX, region.y + static_cast<float>(y) * stepY};
        const _Point<float> p = canvasToSource.transformPoint(canvas);
        return (p.y - halfH) / height;
    }
};

// Empty when the placement is unknown: the fade is then left out.
std::optional<RowPlacement> rowPlacementOf(const std::shared_ptr<const EffectAdditionalSettings>& additional,
                                           const std::shared_ptr<Image>& image, int w, int h) {
    if (!additional || !additional->transformSettings) return std::nullopt;
    const ImageTransformSettings& t = *additional->transformSettings;
    RowPlacement r;
    r.region = t.regionRect;
    // Canvas units per output pixel: a region 2000 wide shown on 500 pixels steps by 4. w and h
    // must not be 0, which processImage has ruled out before the call.
    r.stepX = static_cast<float>(static_cast<double>(t.regionRect.width) / w);
    r.stepY = static_cast<float>(static_cast<double>(t.regionRect.height) / h);
    _Size<int> source;
    // With the transform in force, positions go back through crop and extra transform to the full
    // image. Otherwise the source is the canvas or, when there is a crop, the crop's rectangle,
    // and only the orientation has to be undone.
    if (additional->applyTransform) {
        if (!image) return std::nullopt;
        source = image->size();
        r.canvasToSource = sourceToCanvas(t);
    } else {
        source = t.canvasSize;
        if (!(t.crop == CropDescription())) source = {t.crop.getCropRect().width, t.crop.getCropRect().height};
        // Orientations above 4 exchange width and height, so the source's sides are the swapped
        // ones.
        if (t.orientation > 4) std::swap(source.width, source.height);
        r.canvasToSource = t.orientationTransform(source);
    }
    // The height divides in rowPosition, so a source without rows yields no placement.
    if (source.height <= 0) return std::nullopt;
    // A singular transform stays as it is.
    r.canvasToSource.invert();
    r.halfW = static_cast<float>(source.width) / 2.0f;
    r.halfH = static_cast<float>(source.height) / 2.0f;
    r.height = static_cast<float>(source.height);
    return r;
}

}  // namespace

// Positions grow downwards: the weight is 1 above the band around c, 0 below it and linear inside.
// With c = 0.4 and width = 0.2, v = 0.35 gives 0.05 / 0.2 + 0.5 = 0.75. A position that is not a
// number keeps full weight.
float horizonWeight(float v, float c, float width) {
    if (std::isnan(v)) return 1.0f;
    float k;
    if (width >= kLeastFadeWidth) {
        if (v < c - width / 2.0f)
            k = 1.0f;
        else if (v <= c + width / 2.0f)
            k = (c - v) / width + 0.5f;
        else
            k = 0.0f;
    } else {
        // A band this narrow would divide by almost nothing, so it becomes a hard step at c.
        k = v < c ? 1.0f : 0.0f;
    }
    return std::clamp(k, 0.0f, 1.0f);
}

// Draws the mask as it lies on the canvas, at the mask's own resolution, cuts out the region and
// scales that part to the requested size. Null means the region covers no whole mask pixel or the
// cut failed.
std::shared_ptr<ImageDataFloat> regionSkyMask(const ImageDataFloat& mask, const ImageTransformSettings& settings,
                                              _Size<int> size, const _Rect<int>& region, _Size<int> imageSize) {
    const _Size<int> canvas = settings.canvasSize;
    // Without a canvas there is nothing to place the mask on.
    if (canvas.width <= 0 || canvas.height <= 0) return resized(mask, size, {}, true);
    // Mask pixels per canvas unit: a canvas 4096 wide and a mask 512 wide give 0.125, so a region
    // starting at 800 is cut from column 100.
    const float sx = 1.0f / static_cast<float>(canvas.width) * static_cast<float>(mask.width());
    const float sy = 1.0f / static_cast<float>(canvas.height) * static_cast<float>(mask.height());
    const _Rect<int> cut{static_cast<int>(static_cast<float>(region.x) * sx),
                         static_cast<int>(static_cast<float>(region.y) * sy),
                         static_cast<int>(static_cast<float>(region.width) * sx),
                         static_cast<int>(static_cast<float>(region.height) * sy)};
    if (cut.width <= 0 || cut.height <= 0) return nullptr;
    const float kx = static_cast<float>(imageSize.width) / static_cast<float>(canvas.width);
    const float ky = static_cast<float>(imageSize.height) / static_cast<float>(canvas.height);
    AffineTransform t = sourceToCanvas(settings);
    // The transform is meant for image pixels but is applied to mask pixels. For a plain scale the
    // mask's size cancels out, leaving image size over canvas size. The offset lies on the canvas
    // side, so it takes the canvas-to-mask factor and is rounded to whole mask pixels.
    t.a *= kx;
    t.b *= kx;
    t.c *= ky;
    t.d *= ky;
    t.tx = std::round(t.tx * sx);
    t.ty = std::round(t.ty * sy);
    // Starts at 0, so whatever the transformed copy leaves unwritten counts as no sky.
    std::shared_ptr<ImageDataFloat> placed = std::make_shared<MaskImage>(mask.size(), 0.0f);
    copyAffineTransformed(mask, placed,
                          {0.0f, 0.0f, static_cast<float>(mask.width()), static_cast<float>(mask.height())}, t, {});
    std::shared_ptr<ImageDataFloat> part = placed->copy(cut);
    if (!part) return nullptr;
    return resized(*part, size, {}, true);
}

SkyEnhancerEffect::SkyEnhancerEffect()
    : EffectsArray<4>(effect_id::VUSKSkyEnhancerEffect,
                      makeMembers<HighlightsEffect, PolarizeEffect, ContrastEffect, ChannelsEffect>()) {
    // The base described the members' parameters; the composite shows only its own.
    setParametersDefault();
}

std::vector<Parameter> SkyEnhancerEffect::defaultParameters() const {
    return {Parameter("Amount", 0.0f, 100.0f, 0.0f, false, [](float x) { return x; })};
}

// The member indices follow the order of the list in the constructor. An amount of 50 sets
// Highlights to -40, the polariser to 30, Contrast to 20 and sYellow to 20.
int SkyEnhancerEffect::updateSubEffects() {
    const float amount = getParameterValue(parameters(), "Amount") * 0.01f;
    setMemberSlider(member(0), "Highlights", amount * kHighlightsShare);
    setMemberSlider(member(1), "Amount", amount * kPolarizeShare);
    setMemberSlider(member(2), "Contrast", amount * kContrastShare);
    setMemberSlider(member(3), "sYellow", amount * kYellowShare);
    return 0;
}

bool SkyEnhancerEffect::processImage(EffectCallContext& ctx) {
    if (perPixelRunSize(ctx) < 0) return false;
    const std::shared_ptr<const ImageDataRGBf> in = ctx.inImage;
    const int w = in->width(), h = in->height();
    const std::optional<SkyDetectionResult> sky = skyOf(ctx.image);
    // A coverage that is not a number counts as too little sky.
    if (!sky || !sky->mask || !(sky->coverage >= vusk::Image::kSkyCoverageThreshold) || w == 0 || h == 0) {
        in->copyTo(ctx.outImage);
        return true;
    }
    updateSubEffects();

    const auto run = [&](Effect& member, std::shared_ptr<const ImageDataRGBf> from, std::shared_ptr<ImageDataRGBf> to) {
        EffectCallContext step(std::move(from), std::move(to), ctx.inThumbnail, ctx.rect, ctx.image, nullptr);
        step.stopWith(ctx);
        // A failing member does not stop the chain.
        (void)member.processImageWrapper(step);
    };
    auto work = std::make_shared<ImageDataRGBf>(in->size(), in->colorProfileType());
    ImageDataFloat change(in->size(), MASK_DATA);
    std::shared_ptr<ImageDataRGBf> out = ctx.outImage;
    const PixelRGB<float>* ip = in->data();
    PixelRGB<float>* tp = work->data();
    PixelRGB<float>* op = out->data();
    float* dp = change.data();

    // This step runs first and straight from the input, so the difference taken below is its
    // change alone.
    run(member(0), in, work);
    forEachPixelIndex(w, h, [&](std::int64_t i) {
        dp[i] = std::fabs(ip[i].r - tp[i].r) + std::fabs(ip[i].g - tp[i].g) + std::fabs(ip[i].b - tp[i].b);
    });
    float largest = *std::max_element(dp, dp + static_cast<std::int64_t>(w) * h);
    // With no change anywhere, dividing by 1 gives weights of 0 where dividing by 0 would give
    // NaN.
    if (largest == 0.0f) largest = 1.0f;
    run(member(1), work, out);
    // Contrast goes to the work buffer so that the output still holds the polarised picture, which
    // the blend below needs as its base.
    run(member(2), out, work);
    // Contrast lands only where the highlights step changed the picture.
    forEachPixelIndex(w, h, [&](std::int64_t i) {
        const float k = dp[i] / largest;
        tp[i] = {op[i].r + (tp[i].r - op[i].r) * k, op[i].g + (tp[i].g - op[i].g) * k,
                 op[i].b + (tp[i].b - op[i].b) * k};
    });
    run(member(3), work, out);

    static const ImageTransformSettings kNoSettings{};
    const std::shared_ptr<const EffectAdditionalSettings> additional = additionalSettings();
    const ImageTransformSettings& settings =
        additional && additional->transformSettings ? *additional->transformSettings : kNoSettings;
    // ctx.image cannot be null here, since skyOf gives a result only for an existing image.
    const std::shared_ptr<ImageDataFloat> weight =
        regionSkyMask(*sky->mask, settings, in->size(), ctx.rect, ctx.image->size());
    if (!weight) {
        // The output already holds the chain's result by now, so the input has to be copied over
        // it.
        in->copyTo(ctx.outImage);
        return true;
    }
    const std::optional<RowPlacement> rows = rowPlacementOf(additional, ctx.image, w, h);
    // Shifts the row fraction to the centred scale of rowPosition. A last row of 120 in a mask 600
    // high gives 0.2 - 0.5 + 0.68 = 0.38, so the fade runs from about 0.21 to 0.55.
    const float centre =
        static_cast<float>(sky->lastRow) / static_cast<float>(sky->mask->height()) - 0.5f + kFadeBelowSky;
    const float* mp = weight->data();
    forEachRow(h, [&](int y) {
        for (int x = 0; x < w; ++x) {
            const std::int64_t i = static_cast<std::int64_t>(y) * w + x;
            const float fade = rows ? horizonWeight(rows->rowPosition(x, y), centre, kFadeWidth) : 1.0f;
            const float k = fade * mp[i];
            // Where k is 0 the original pixel returns exactly, so ground outside the mask stays
            // untouched by the chain.
            op[i] = {ip[i].r + (op[i].r - ip[i].r) * k, ip[i].g + (op[i].g - ip[i].g) * k,
                     ip[i].b + (op[i].b - ip[i].b) * k};
        }
    });
    return true;
}

}  // namespace vusk

VUSK_REGISTER_EFFECT(vusk::SkyEnhancerEffect, vusk::effect_id::VUSKSkyEnhancerEffect)
