/*
 * Softens skin by gathering parameters, settings and an optional detected face into two records, a
 * mask request and a detail band run, and handing the run to smoothDetailBands. The skin mask is
 * either made beforehand from the input or left to a callback that makes it from a band the
 * smoothing supplies; both ways share one request and one mask cache, which lives as long as the
 * effect. Face data arrives in the coordinates of the developed image and is shifted into those of
 * the run before use. The band widths follow from the portrait size, so the face search has to
 * come first.
 */
#include "effects/face/SkinSoftenerEffect.h"

#include <algorithm>
#include <boost/format.hpp>
#include <cstring>
#include <iostream>

#include "effects/EffectChecks.h"
#include "faces/DetailBands.h"
#include "faces/FaceDetectionCache.h"
#include "faces/SkinColorModel.h"
#include "faces/SkinMaskCache.h"
#include "faces/SkinSoftenerValues.h"
#include "frame/EffectIds.h"
#include "frame/Log.h"
#include "processing/EffectFactory.h"

namespace vusk {

namespace {

constexpr float kPercent = 0.01f;
// Each sigma is at least this much larger than the one before, so every band
// between two neighbouring scales has a width.
constexpr float kSigmaStep = 1.01f;
// Images whose longer side is below this count as thumbnails.
constexpr int kThumbnailSide = 200;
// The main skin colour when the parameter names none, on the 0..255 scale.
constexpr PixelRGB<float> kDefaultSkinColor{177.0f, 150.0f, 111.0f};

// The entry's name is the one process passes to readAdditionalColors for the main skin colour, so
// the two strings must stay equal.
Parameter::OptionalData defaultAdditionalColors() {
    return Parameter::OptionalData(std::vector<Parameter::EffectParameter>{
        {"included_color", {{"B", kDefaultSkinColor.b}, {"G", kDefaultSkinColor.g}, {"R", kDefaultSkinColor.r}}}});
}

float identity(float x) { return x; }

// Copies as many bytes as the input holds, so it relies on processImage having called
// hasOutputOfInputSize first.
void copyInput(const EffectCallContext& ctx) {
    if (ctx.inImage->area() > 0) std::memcpy(ctx.outImage->data(), ctx.inImage->data(), ctx.inImage->sizeInBytes());
}

// Where the run's pixels lie in the developed image: the whole of it, or the
// run's region when it is that region; nothing when neither fits.
std::optional<_Point<int>> runOffsetIn(_Size<int> developed, const EffectCallContext& ctx) {
    // Positions are shifted but never scaled. With a developed image of 4000 x 3000 and a run of
    // 1000 x 800 whose rect is the same size at (500, 600), the offset is (500, 600). A run
    // reduced to 2000 x 1500 with a rect of 4000 x 3000 matches neither case and gets nothing.
    const _Size<int> run = ctx.inImage->size();
    if (developed == run) return _Point<int>(0, 0);
    const _Rect<int>& r = ctx.rect;
    if (r.size() == run && r.x >= 0 && r.y >= 0 && r.x + r.width <= developed.width &&
        r.y + r.height <= developed.height)
        return _Point<int>(r.x, r.y);
    return std::nullopt;
}

// The mask itself when the run covers all of it: the mask is only read.
std::shared_ptr<const _ImageData<float>> cropMask(const std::shared_ptr<const _ImageData<float>>& whole,
                                                  _Point<int> offset, _Size<int> size) {
    if (offset.x == 0 && offset.y == 0 && whole->size() == size) return whole;
    const _ImageData<float>& mask = *whole;
    auto out = std::make_shared<_ImageData<float>>(size, MASK_DATA);
    // Goes row by row because the whole mask's rows are longer than the crop's. The offset and
    // size must lie inside the mask: runOffsetIn checks them against the developed image, and
    // placeFaces checks that the mask has that image's size.
    for (int y = 0; y < size.height; ++y)
        std::memcpy(out->row(y), mask.row(y + offset.y) + offset.x,
                    static_cast<std::size_t>(size.width) * sizeof(float));
    return out;
}

// The faces of the developed image from the face detection cache, which
// detects on its own grey copy.
std::shared_ptr<const SkinSoftenerFaces> facesFromCache(std::shared_ptr<const _ImageData<PixelRGB<float>>> developed) {
    const auto result = detectFacesCached(std::move(developed));
    // A null result makes process go on as if no search had been made, with the portrait size
    // taken from the parameter.
    if (!result) return nullptr;
    auto faces = std::make_shared<SkinSoftenerFaces>();
    for (const FaceRecord& face : result->faces) faces->faces.push_back(face.landmarks);
    // Taken from the front face because placeFaces hands on the front face's landmarks; the two
    // must describe the same face. The skin mask is passed on even when the list of faces is
    // empty.
    if (!result->faces.empty()) faces->firstJawWidth = result->faces.front().jawWidth();
    faces->skinMask = result->skinMask;
    return faces;
}

}  // namespace

class SkinSoftenerEffect::Impl {
public:
    Impl(SkinSoftenerEffect* owner, SkinSoftenerFaceFinder findFaces)
        : owner_(owner), findFaces_(std::move(findFaces)) {}

    void process(EffectCallContext& ctx);
    void clear() { maskCache_.clear(); }

private:
    // The faces in the run's coordinates: the first face and the skin mask,
    // or nothing when the developed image's faces cannot be placed in the run.
    void placeFaces(const SkinSoftenerFaces& found, const EffectCallContext& ctx, SkinMaskRequest& request) const;

    // Not owned: the effect holds this Impl in a unique_ptr, so the pointer stays valid for the
    // Impl's whole life.
    SkinSoftenerEffect* owner_;
    SkinMaskCache maskCache_;
    int verboseLevel_ = 0;
    SkinSoftenerFaceFinder findFaces_;
};

void SkinSoftenerEffect::Impl::placeFaces(const SkinSoftenerFaces& found, const EffectCallContext& ctx,
                                          SkinMaskRequest& request) const {
    // Reads _ctx without a null test, so it may be called only once the caller has found _ctx and
    // its developed image, as process does.
    const auto& developed = owner_->_ctx->inImageDeveloped;
    const auto offset = developed ? runOffsetIn(developed->size(), ctx) : std::nullopt;
    if (!offset) {
        LogWarning("Skin softener: the faces of the developed image do not fit the run's region; no face is used");
        return;
    }
    if (!found.faces.empty()) {
        FaceLandmarks face = found.faces.front();
        // With an offset of (500, 600) the landmark (520, 640) becomes (20, 40). A face that lies
        // partly outside the run gets coordinates below 0 or beyond its size; they are kept as
        // they are.
        for (_Point<int>& p : face) p = {p.x - offset->x, p.y - offset->y};
        request.face = face;
        request.faceJawWidth = found.firstJawWidth;
    }
    if (found.skinMask) {
        // cropMask uses an offset that was checked against the developed image alone, so a mask of
        // another size could be read past its end.
        if (found.skinMask->size() == developed->size())
            request.faceSkinMask = cropMask(found.skinMask, *offset, ctx.inImage->size());
        else
            LogWarning("Skin softener: the face skin mask is not of the developed image's size; it is left out");
    }
}

void SkinSoftenerEffect::Impl::process(EffectCallContext& ctx) {
    if (!ctx.inThumbnail) {
        copyInput(ctx);
        return;
    }
    SkinSoftenerEffect& effect = *owner_;
    const PropertyTree& settings = effect.effectSettings();
    verboseLevel_ = readRunSettings(settings, maskCache_);
    const int showIntermediate = settings.get<int>("show_intermediate_result", 0);
    const int w = ctx.inImage->width(), h = ctx.inImage->height();
    // An empty image ends here, with nothing to write and before a portrait size of 0 could reach
    // the sigmas.
    if (w <= 0 || h <= 0) return;
    // The longer side decides: with the setting on, 199 x 150 is copied unchanged and 200 x 150 is
    // processed.
    if (settings.get<bool>("disable_for_thumbnails", false) && std::max(w, h) < kThumbnailSide) {
        copyInput(ctx);
        return;
    }
    const bool showMask = readShowMask(effect);
    const EffectParameters& parameters = effect.parameters();
    // Portrait size is a percentage of the run's width: 30 on an image 1000 wide gives 300 pixels.
    // A detected face replaces this value below.
    float P = static_cast<float>(w) * (getParameterValue(parameters, "Portrait size") * kPercent);

    SkinMaskRequest request;
    request.width = w;
    request.height = h;
    request.input = ctx.inImage->data();
    request.output = ctx.outImage->data();
    request.settings = &settings;
    request.verboseLevel = verboseLevel_;
    request.showIntermediate = showIntermediate;
    request.useFaceDetection = getParameterValue(parameters, "Use face detection") > 0.0f;
    const auto developed = effect._ctx ? effect._ctx->inImageDeveloped : nullptr;
    // An empty finder counts as detection switched off; calling it would throw.
    if (request.useFaceDetection && developed && findFaces_) {
        if (const auto found = findFaces_(developed)) {
            // The jaw width is measured in the developed image's pixels. It needs no conversion,
            // as placeFaces accepts runs of the same scale, and it replaces P even when placeFaces
            // then uses no face.
            if (!found->faces.empty()) P = found->firstJawWidth;
            placeFaces(*found, ctx, request);
        }
    }
    request.portraitSize = P;

    float amounts[3];
    skinSoftenerAmounts(effect, amounts);
    DetailBandRun run;
    // Must follow the face search, since P may have become the jaw width there.
    skinSoftenerSigmas(effect, P, run.sigma);
    if (verboseLevel_ >= 2) {
        std::cout << "  Portrait size: " << P << std::endl;
        const float inv = 1.0f / P;
        std::cout << boost::format("  Relative sigmas: %d, %d, %d, %d\n") % (run.sigma[0] * inv) %
                         (run.sigma[1] * inv) % (run.sigma[2] * inv) % (run.sigma[3] * inv);
        std::cout << boost::format("  Sigmas: %d, %d, %d, %d\n") % run.sigma[0] % run.sigma[1] % run.sigma[2] %
                         run.sigma[3];
    }

    const float m = getParameterValue(parameters, "Smoothness");
    request.smoothnessParameter = m;
    const char* const hsl[3] = {"h", "s", "l"};
    const float smoothDefaults[3] = {0.02f, 0.06f, 0.04f}, windowDefaults[3] = {0.1f, 0.3f, 0.2f};
    request.colorRange = readColorRange(effect);
    request.exclusionRange = readColorExclusionRange(effect, request.colorRange);
    for (int k = 0; k < 3; ++k) {
        // The percentage scales the setting: hue with its default 0.02 and a Smoothness of 50
        // gives 0.02 x 50 x 0.01 = 0.01.
        request.smoothness[k] =
            settings.get<float>(std::string("mask_smoothness.") + hsl[k], smoothDefaults[k]) * m * kPercent;
        request.window[k] =
            settings.get<float>(std::string("mask_color_window.") + hsl[k], windowDefaults[k]) * request.colorRange;
    }
    request.method = settings.get<int>("mask_method", 4);
    request.colorSpace = settings.get<int>("mask_colorspace", 1);

    readAdditionalColors(effect, verboseLevel_, ctx, request.included, "included_color");
    // Tested before the colours from the settings are added, so that those cannot stand in for a
    // missing main colour; the fallback then comes ahead of them in the list.
    if (request.included.empty()) {
        LogError("No main skin color");
        request.included.push_back(kDefaultSkinColor);
    }
    readAdditionalColors(effect, verboseLevel_, ctx, request.excluded, "excluded_color");
    readSettingsColors(settings, request.included, "included_colors");
    readSettingsColors(settings, request.excluded, "excluded_colors");
    request.maskSource = settings.get<int>("mask_source", 3);

    // A run without a context counts as an export, which also rules out the preview blur below.
    const bool exportMode = !effect._ctx || effect._ctx->exportMode;
    // Mask source 0 means the mask comes from the input itself, so it can be made before the bands
    // exist. For other sources run.mask is not set here and maskFrom is there to supply it from a
    // band.
    if (request.method != 0 && request.maskSource == 0)
        run.mask = getSkinMask(maskCache_, request, request.input, ctx, exportMode);

    run.input = request.input;
    run.output = request.output;
    run.width = w;
    run.height = h;
    run.amountSmall = amounts[0];
    run.amountMedium = amounts[1];
    run.amountLarge = amounts[2];
    run.maskMethod = request.method;
    run.maskSource = request.maskSource;
    run.showIntermediate = showIntermediate;
    run.showMask = showMask;
    run.preview = settings.get<bool>("blur_method", true) && !exportMode;
    run.verboseLevel = verboseLevel_;
    // Captures request, ctx and exportMode by reference, so the callback must not be kept or
    // called after process returns. The request has to be complete by now, as each call reads it.
    run.maskFrom = [&](const PixelRGB<float>* band) { return getSkinMask(maskCache_, request, band, ctx, exportMode); };
    // run.status is a bare pointer; this local shared_ptr keeps the status object alive until
    // smoothDetailBands returns.
    const std::shared_ptr<ImageProcessingStatus> status = ctx.cancelStatus();
    run.status = status.get();
    smoothDetailBands(run);
}

void skinSoftenerSigmas(const Effect& effect, float portraitSize, float (&sigma)[4]) {
    const DetailSize sizes[4] = {DetailSize::Smallest, DetailSize::Small, DetailSize::Medium, DetailSize::Large};
    for (int k = 0; k < 4; ++k) {
        const float s = readDetailSize(effect, sizes[k]) * portraitSize;
        // Each scale is compared with the corrected one before it, so corrections carry on upward:
        // four equal sizes giving 3 become 3, 3.03, about 3.06 and about 3.09. The first is taken
        // as it is.
        sigma[k] = k == 0 || s > kSigmaStep * sigma[k - 1] ? s : kSigmaStep * sigma[k - 1];
    }
}

void skinSoftenerAmounts(const Effect& effect, float (&amounts)[3]) {
    const float factor = readAmountFactor(effect);
    const char* const names[3] = {"Small details amount", "Medium details amount", "Large details amount"};
    // Turns a percentage into a negative fraction: an amount of 50 with a factor of 1 gives -0.5.
    for (int k = 0; k < 3; ++k) amounts[k] = getParameterValue(effect.parameters(), names[k]) * factor * -kPercent;
}

SkinSoftenerEffect::SkinSoftenerEffect() : SkinSoftenerEffect(facesFromCache) {}

// Impl receives this while the effect is still being built, which works because its constructor
// just stores the pointer.
SkinSoftenerEffect::SkinSoftenerEffect(SkinSoftenerFaceFinder findFaces)
    : Effect(effect_id::VUSKSkinSoftenerEffect), impl_(std::make_unique<Impl>(this, std::move(findFaces))) {
    setParametersDefault();
}

// Defined here and not in the class, because unique_ptr needs the complete Impl to delete it.
SkinSoftenerEffect::~SkinSoftenerEffect() = default;

void SkinSoftenerEffect::clearCache() { impl_->clear(); }

std::vector<Parameter> SkinSoftenerEffect::defaultParameters() const {
    // The names are lookup keys for process, skinSoftenerAmounts and isNeedProcessing, so a
    // renamed entry has to change there too. Use face detection ranges to 10, but process merely
    // tests whether it is above 0; its default of 0 leaves detection off.
    return {Parameter("Portrait size", 1.0f, 100.0f, 30.0f, false, identity),
            Parameter("Small details amount", 0.0f, 100.0f, 50.0f, false, identity),
            Parameter("Medium details amount", 0.0f, 100.0f, 50.0f, false, identity),
            Parameter("Large details amount", 0.0f, 100.0f, 0.0f, false, identity),
            Parameter("Color range", 1.0f, 100.0f, 50.0f, false, identity),
            Parameter("Color exclusion range", 1.0f, 100.0f, 50.0f, false, identity),
            Parameter("Smoothness", 1.0f, 100.0f, 50.0f, false, identity),
            Parameter("Show mask", 0.0f, 1.0f, 0.0f, false, identity),
            Parameter("Use face detection", 0.0f, 10.0f, 0.0f, false, identity),
            Parameter("Additional colors", 0.0f, 1.0f, 0.0f, defaultAdditionalColors(), defaultAdditionalColors(), true,
                      identity)};
}

bool SkinSoftenerEffect::isNeedProcessing() const {
    // Tests presence, not value: the first name found returns true, even with its amount at 0. A
    // missing name is reported and the next one tried, so false means that none of the three
    // exists.
    for (const char* name : {"Small details amount", "Medium details amount", "Large details amount"}) {
        if (findParameter(parameters(), name)) return true;
        std::cout << "Warning! Mapping parameter '" << name << "' is incorrect" << std::endl;
    }
    return false;
}

// False comes from the size check alone; a run that merely copied its input, or found it empty,
// still returns true.
bool SkinSoftenerEffect::processImage(EffectCallContext& ctx) {
    if (!hasOutputOfInputSize(ctx)) return false;
    impl_->process(ctx);
    return true;
}

}  // namespace vusk

// The id must be the one the constructor passes to Effect, so that the registered id and the
// object's own agree.
VUSK_REGISTER_EFFECT(vusk::SkinSoftenerEffect, vusk::effect_id::VUSKSkinSoftenerEffect)
