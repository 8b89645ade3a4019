/*
 * Corrects distortion, tilt, rotation, scale, colour fringes and vignetting by drawing every
 * output row from the source pixels, not from the effect's input. processImage turns the sliders,
 * the metadata and the estimates into one LensRemapSettings, which remapRow then reads for each
 * row. The input supplies only the output size and the pixels passed through when there is no
 * source. The settings hold raw pointers, so the locals owning the mappers, pixels and vignette
 * curve must live until the rows are done. setBaseImage swaps in other source pixels, which also
 * turns defringing off.
 */
#include "effects/lens/LensCorrectionEffect.h"

#include <algorithm>
#include <cmath>

#include "io/Image.h"
#include "effects/lens/LensDefringe.h"
#include "effects/lens/LensRemap.h"
#include "filters/PixelLoops.h"
#include "core/Guard.h"
#include "io/ImageMetadata.h"
#include "processing/CanvasFill.h"
#include "processing/EffectFactory.h"

namespace vusk {

namespace {

constexpr float kMaxTilt = 0.5235988f;           // pi/6
constexpr float kPerspectiveLimit = 0.2617994f;  // pi/12: tilt beyond this becomes a squeeze
constexpr float kExcessPerRadian = 3.8197186f;   // 12/pi, so a tilt of pi/6 squeezes by 2

// A tilt divided in two because the perspective part is capped: the angle goes into a rotation
// matrix and the factor into fx or fy.
struct TiltSplit {
    float angle;   // the part done as perspective
    float factor;  // the rest, done as a scale
};

TiltSplit splitTilt(float a) {
    const float m = std::fabs(a);
    if (m < kPerspectiveLimit) return {a, 1.0f};
    // A tilt of -0.4 keeps an angle of -0.2618 and gets a factor of 1 + 0.1382 * 3.8197 = 1.53. At
    // the limit itself the factor is 1, so there is no jump between the two cases.
    return {std::copysign(kPerspectiveLimit, a), 1.0f + (m - kPerspectiveLimit) * kExcessPerRadian};
}

// |v| * v: finer control near zero.
float signedSquare(float v) { return std::fabs(v) * v; }

// Callers pass a fallback that changes nothing, so a missing or failed estimate does not fail the
// whole correction.
template <typename T>
T waitFor(const std::shared_ptr<IFuture<T>>& estimate, T fallback) {
    if (!estimate || !estimate->valid()) return fallback;
    try {
        return estimate->get();
    } catch (...) {
        // A failed or cancelled estimate corrects nothing.
        return fallback;
    }
}

}  // namespace

LensCorrectionEffect::LensCorrectionEffect() : Effect(effect_id::VUSKLensCorrectionEffect) { setParametersDefault(); }

LensCorrectionEffect::~LensCorrectionEffect() {
    baseImage_.reset();
    workingMask_.reset();
}

std::vector<Parameter> LensCorrectionEffect::defaultParameters() const {
    const auto identity = [](float x) { return x; };
    struct Row {
        const char* name;
        float min, max;
        bool hidden;
    };
    // processImage looks parameters up by these names, including the space in "Vignette Midpoint",
    // so a renamed row has to be renamed there too. Every default is 0.
    static constexpr Row kRows[] = {
        {"DefringeOn", 0, 100, true},
        {"ChromaticAberrationOn", 0, 100, true},
        {"AutoLensCorrectionOn", 0, 100, true},
        {"ChromaticAberrationR", -100, 100, false},
        {"ChromaticAberrationB", -100, 100, false},
        {"Fisheye", -100, 100, false},
        {"Distortion", -100, 100, false},
        {"Fisheye1", -100, 100, true},
        {"Fisheye2", -100, 100, true},
        {"Vertical", -100, 100, false},
        {"Horizontal", -100, 100, false},
        {"Rotate", -100, 100, false},
        {"Scale", -100, 100, false},
        {"Aspect", -100, 100, false},
        {"OffsetX", -100, 100, false},
        {"OffsetY", -100, 100, false},
        {"Vignette", 0, 200, false},
        {"Vignette Midpoint", -100, 100, false},
    };
    std::vector<Parameter> list;
    list.reserve(std::size(kRows));
    for (const Row& r : kRows) list.emplace_back(r.name, r.min, r.max, 0.0f, r.hidden, identity);
    return list;
}

// A null image goes back to the pixels of the source image on the next run.
void LensCorrectionEffect::setBaseImage(std::shared_ptr<const _ImageData<PixelRGB<float>>> image) {
    baseImage_ = std::move(image);
    setNeedRecompute(true);
}

bool LensCorrectionEffect::processImage(EffectCallContext& ctx) {
    if (!ctx.inImage || !ctx.outImage) return false;
    const int w = ctx.inImage->width(), h = ctx.inImage->height();
    if (!ctx.image) {
        VUSK_GUARD("the lens correction has no source image; its input is passed through");
        // Copies as many pixels as the input has, so the output must be at least as large.
        std::copy(ctx.inImage->data(), ctx.inImage->data() + ctx.inImage->area(), ctx.outImage->data());
        return true;
    }
    const auto P = [this](const char* name) { return getParameterValue(parameters(), name); };
    // map(name; at minimum, at the middle, at maximum)
    const auto map = [this](const char* name, float lo, float mid, float hi) {
        return mapParameterValue(parameters(), name, lo, hi, mid);
    };

    auto s = std::make_unique<LensRemapSettings>();
    // Without a layer transform the canvas is the source itself.
    ImageTransformSettings transform;
    if (const auto extra = additionalSettings(); extra && extra->transformSettings)
        transform = *extra->transformSettings;
    s->region = {static_cast<float>(ctx.rect.x), static_cast<float>(ctx.rect.y), static_cast<float>(ctx.rect.width),
                 static_cast<float>(ctx.rect.height)};
    // The region and output size of this call replace those in the layer's transform, and must be
    // set before setTransform receives it.
    transform.regionRect = s->region;
    transform.outputSize = {w, h};
    s->setTransform(transform);
    s->w = w;
    s->h = h;

    // Kept between calls of the same size and filled with 1 only when created.
    if (!workingMask_ || workingMask_->width() != w || workingMask_->height() != h)
        workingMask_ = std::make_shared<MaskImage>(_Size<int>{w, h}, 1.0f);

    const std::shared_ptr<const ImageMetadata> metadata = ctx.image->metadata();
    // Points into the metadata, which the shared pointer above keeps alive for the whole call.
    const LensCorrectionData* lens = metadata ? &metadata->cameraRecord.lensCorrection : nullptr;
    const std::shared_ptr<LensCorrection> lensMapper = lens ? lens->lensMapper : nullptr;
    const std::shared_ptr<LensCorrection> vignetteMapper = lens ? lens->vignetteMapper : nullptr;
    const std::shared_ptr<LensCorrectionData::EmbeddedLensProfile> embedded = lens ? lens->embeddedProfile : nullptr;

    const int srcW = ctx.image->width(), srcH = ctx.image->height();
    s->W = static_cast<float>(srcW);
    s->H = static_cast<float>(srcH);
    // Half the shorter side: 2000 for a source of 6000 by 4000.
    s->f = std::min(s->W * 0.5f, s->H * 0.5f);

    s->caOn = P("ChromaticAberrationOn") > 0.0f;
    s->autoOn = P("AutoLensCorrectionOn") > 0.0f;
    s->caAmounts = P("ChromaticAberrationR") != 0.0f || P("ChromaticAberrationB") != 0.0f;
    bool geometry = false;
    for (const char* name : {"Distortion", "Vertical", "Horizontal", "Rotate", "Scale", "Aspect", "OffsetX", "OffsetY"})
        geometry = geometry || P(name) != 0.0f;
    // True only if colour fringes are to be corrected and nothing moves the picture; the vignette
    // sliders do not count.
    s->onlyAberration = (s->caOn || s->caAmounts) && !s->autoOn && !geometry;

    if (s->autoOn && lens) {
        // The fallback is no distortion at a scale of 1.
        const auto d =
            waitFor(lens->autoDetected.distortion, LensCorrectionData::AutoDetected::distortion_t{0.0f, 1.0f});
        s->autoK = d.amount;
        s->autoS = d.scale;
    }
    if (s->caOn && lens) {
        const auto ca = waitFor(lens->autoDetected.ca, LensCorrectionData::AutoDetected::ca_t{1.0f, 1.0f});
        s->fR = ca.red;
        s->fB = ca.blue;
    }

    const float defringe = P("DefringeOn") * 0.01f;
    // The range narrows as the source gets wider: a width of 5000 gives 0.998 to 1.002, with
    // exactly 1 in the middle.
    s->kR = map("ChromaticAberrationR", 1.0f - 10.0f / s->W, 1.0f, 1.0f + 10.0f / s->W);
    s->kB = map("ChromaticAberrationB", 1.0f - 10.0f / s->W, 1.0f, 1.0f + 10.0f / s->W);
    s->k = map("Distortion", 0.17f, 0.0f, -0.0728f);
    const float aV = map("Vertical", kMaxTilt, 0.0f, -kMaxTilt);
    const float aH = map("Horizontal", kMaxTilt, 0.0f, -kMaxTilt);
    // Squaring makes small moves finer: a slider at 50 gives 0.25 * pi/6, or 7.5 degrees, not 15.
    const float rotation = signedSquare(P("Rotate") * 0.01f) * kMaxTilt;
    // The fourth power with its sign kept: 50 gives 0.0625 and a scale of about 1.047. The scale
    // runs from 0.25 to 1.75 and never reaches 0, which the divisions for fx and fy rely on.
    const float s4 = signedSquare(signedSquare(P("Scale") * 0.01f));
    const float scale = s4 >= 0.0f ? 1.0f + 0.75f * s4 : 0.25f + 0.75f * (s4 + 1.0f);
    const float aspect = signedSquare(P("Aspect") * 0.01f) * -0.3f;
    s->offX = signedSquare(P("OffsetX") * 0.01f);
    s->offY = signedSquare(P("OffsetY") * 0.01f);
    s->vignetteAmount = P("Vignette") * 0.01f;
    const float midpoint = P("Vignette Midpoint") * 0.01f;

    s->c = {s->W * 0.5f, s->H * 0.5f};
    // "Vertical" turns about the x axis and squeezes fy; "Horizontal" turns about the y axis and
    // squeezes fx.
    const TiltSplit v = splitTilt(aV), hz = splitTilt(aH);
    s->Rx = {{{1, 0, 0}, {0, std::cos(v.angle), std::sin(v.angle)}, {0, -std::sin(v.angle), std::cos(v.angle)}}};
    s->Ry = {{{std::cos(hz.angle), 0, std::sin(hz.angle)}, {0, 1, 0}, {-std::sin(hz.angle), 0, std::cos(hz.angle)}}};
    s->Rz = {{{std::cos(rotation), std::sin(rotation), 0}, {-std::sin(rotation), std::cos(rotation), 0}, {0, 0, 1}}};
    s->tiltV = v.angle != 0.0f;
    s->tiltH = hz.angle != 0.0f;
    s->rotated = rotation != 0.0f;
    // Reciprocals of the wanted enlargement: a scale of 1.75 without tilt or aspect gives 0.571.
    // The aspect enters with opposite signs, so one axis grows while the other shrinks.
    s->fx = 1.0f / ((1.0f + aspect) * scale * hz.factor);
    s->fy = 1.0f / ((1.0f - aspect) * scale * v.factor);

    std::shared_ptr<const _ImageData<PixelRGB<float>>> source = baseImage_;
    if (source) {
        // Ratio of the base image to the source: a base 1500 wide for a source of 6000 gives 0.25.
        // The other settings stay in source pixels.
        s->bx = static_cast<float>(source->width()) / s->W;
        s->by = static_cast<float>(source->height()) / s->H;
    } else {
        source = ctx.image->imageData({}, {}, false);
    }
    if (!source || source->width() <= 0 || source->height() <= 0) {
        VUSK_GUARD("the lens correction has no source pixels; its input is passed through");
        std::copy(ctx.inImage->data(), ctx.inImage->data() + ctx.inImage->area(), ctx.outImage->data());
        return true;
    }
    s->fill = canvasFillColor(metadata.get());
    // Borrowed from source, which has to stay in scope until the rows are done.
    s->pixels = source->data();
    s->pixelsWidth = source->width();
    s->pixelsHeight = source->height();

    // Without a raw sensor frame the mappers' coordinates are the source's own.
    if (metadata && metadata->cameraRecord.sizeRawMatrix != std::pair<int, int>{0, 0}) {
        const auto [rawW, rawH] = metadata->cameraRecord.sizeRawMatrix;
        // Offset between the two centres, halved as integers: a raw width of 6048 and a source
        // width of 6000 give 24.
        s->o = {static_cast<float>(rawW / 2 - srcW / 2), static_cast<float>(rawH / 2 - srcH / 2)};
    }
    s->lensMapper = lensMapper.get();
    s->vignetteMapper = vignetteMapper.get();
    s->embeddedProfile = embedded.get();
    s->caModel = lensMapper && lensMapper->hasChromaticAberration();

    // Measures the fit at the middle of the bottom edge, the corner and the middle of the right
    // edge, and keeps the smallest. findFitScale takes the settings, so this follows the lines
    // that fill in distortion and mappers.
    if (s->autoOn || s->k != 0.0f) {
        const float t1 = static_cast<float>(findFitScale(*s, {static_cast<float>(srcW / 2), s->H}));
        const float t2 = static_cast<float>(findFitScale(*s, {s->W, s->H}));
        const float t3 = static_cast<float>(findFitScale(*s, {s->W, static_cast<float>(srcH / 2)}));
        const float side = static_cast<float>(std::min(w, h));
        // Takes off about one pixel more: a shorter side of 1000 multiplies the fit by 0.999.
        s->sFit = ((side - 1.0f) / side) * std::min({t1, t2, t3});
    }

    // The stop flag of the effect's own context goes first; the one from this call is used only if
    // that is missing.
    s->stopFlag = _ctx ? _ctx->stopProcessing.get() : nullptr;
    if (!s->stopFlag) s->stopFlag = ctx.stopFlag;

    // 1 at the centre, 0.5 at the corners; the midpoint bends the fall-off.
    const float e = std::pow(10.0f, midpoint + 1.0f) + 1.5f - 0.995f;
    const grfx::curve_ext_t curve([e](float x) { return 1.0f - 0.5f * std::pow(x, e); });
    s->vignetteCurve = &curve;

    s->mask = workingMask_->data();
    s->output = ctx.outImage->data();
    // All rows share one settings object, so it must be complete before this call.
    forEachRow(h, [&](int y) { remapRow(*s, y); });
    // After a stop the output may be only partly drawn, so the call reports failure and skips the
    // defringing.
    if (isStopRequested(s->stopFlag)) return false;

    // A mask with everything covered is dropped; the next call creates a fresh one.
    if (s->allCovered.load()) workingMask_.reset();
    // Works on the corrected output, so it comes after the rows.
    if (defringe > 0.0f && !baseImage_) defringeImage(ctx.outImage, metadata.get());
    return true;
}

}  // namespace vusk

VUSK_REGISTER_EFFECT(vusk::LensCorrectionEffect, vusk::effect_id::VUSKLensCorrectionEffect)
