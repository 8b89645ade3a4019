#include "effects/tone/KavexDynamicContrastEffect.h"

#include <algorithm>
#include <future>
#include <optional>

#include "core/Guard.h"
#include "faces/FaceMasks.h"
#include "faces/FaceTransform.h"
#include "frame/BuiltinParameters.h"
#include "frame/EffectIds.h"
#include "io/Image.h"
#include "processing/EffectFactory.h"

namespace vusk {

namespace {

// The controls of both identifiers, after the expert ones.
constexpr BuiltinParameter kCommonParameters[] = {
    {"Boost", 0.0f, 100.0f, 0.0f},          {"White threshold", 50.0f, 100.0f, 100.0f},
    {"Black threshold", 0.0f, 50.0f, 0.0f}, {"Edge range", 0.0f, 100.0f, 15.0f},
    {"ExcludeFace", 0.0f, 100.0f, 0.0f},    {"Mask radius", 1.0f, 100.0f, 50.0f},
};

// Truncation toward zero, saturated; NaN gives 0.
int truncated(float v) { return static_cast<int>(std::clamp(v == v ? v : 0.0f, -2147483520.0f, 2147483520.0f)); }

// Whether a face mode reads the mask: 1 to 29 in the tone pass, 30 in the
// threshold blend.
bool usesFaceMask(int faceMode) { return faceMode >= 1 && faceMode <= 30; }

// The faces of the source image in the input's pixels; none when the image
// has no detection.
std::vector<FaceLandmarks> facesInInput(const EffectCallContext& ctx, const _Rect<int>& roi) {
    if (!ctx.image) return {};
    DetectedFaces faces;
    try {
        faces = ctx.image->getFaces();
    } catch (const std::future_error&) {
        return {};
    }
    if (faces.first.empty()) return {};
    return transformFacesToRoi(faces.first, faces.second, ctx.inImage->size(), ctx.image->rect(), roi);
}

}  // namespace

KavexDynamicContrastEffect::KavexDynamicContrastEffect(const std::string& id)
    : DynamicContrastEffectBase(id, effect_id::VUSKKavexTovanaExpertEffect, kCommonParameters) {}

DynamicContrastEngine& KavexDynamicContrastEffect::engine() {
    static DynamicContrastEngine engine;
    return engine;
}

bool KavexDynamicContrastEffect::processImage(EffectCallContext& ctx) {
    const std::optional<DynamicContrastSettings> started = settingsForRun(ctx, engine());
    if (!started) return false;
    const DynamicContrastSettings& s = *started;
    const EffectParameters& parameters = this->parameters();
    const int w = ctx.inImage->width(), h = ctx.inImage->height();
    // Without the layer's transform the input is taken as the whole canvas.
    const std::optional<DynamicContrastPlacement> placement = dynamicContrastPlacement(additionalSettings());
    const _Size<int> canvas = placement ? placement->base : ctx.inImage->size();
    if (canvas.width <= 0 || canvas.height <= 0) {
        // No canvas to lay the grid on: nothing to equalise by.
        ctx.inImage->copyTo(ctx.outImage);
        return true;
    }

    DynamicContrastRun run = dynamicContrastRunOf(ctx, parameters, s, canvas, placement.has_value());
    if (run.region.width <= 0 || run.region.height <= 0) {
        VUSK_GUARD("needs a region of positive size");
        return false;
    }

    const DynamicContrastRunLog log(run);
    run.faceMode = truncated(getParameterValue(parameters, "ExcludeFace"));
    std::shared_ptr<MaskImage> faceMask;
    // Only modes 1 to 30 read the mask; for the others the detection (its
    // model and feature planes, over a hundred megabytes on a large picture)
    // would change nothing.
    if (usesFaceMask(run.faceMode)) {
        const bool whole = run.region == _Rect<int>{0, 0, canvas.width, canvas.height};
        const std::vector<FaceLandmarks> faces = facesInInput(ctx, whole ? _Rect<int>{} : run.region);
        if (!faces.empty()) faceMask = createFacesMask(faces, ctx.inImage->size());
        run.faceMask = faceMask;
    }
    if (!engine().run(run)) return false;
    log.finished();

    ThresholdBlend blend;
    blend.black = mapParameterValue(parameters, "Black threshold", 0.0f, 0.5f);
    blend.white = mapParameterValue(parameters, "White threshold", 0.5f, 1.0f);
    blend.edge = mapParameterValue(parameters, "Edge range", 0.0f, (blend.white - blend.black) * 0.5f);
    const float maskRadius = mapParameterValue(parameters, "Mask radius", 0.001f, 0.1f);
    blend.radius = static_cast<float>(truncated(static_cast<float>(std::min(w, h)) * maskRadius)) *
                   (static_cast<float>(canvas.width) / static_cast<float>(run.region.width));
    if (run.faceMode == 30 && faceMask) blend.restoreMask = faceMask->data();
    thresholdBlendDynamicContrast(*ctx.outImage, *ctx.inImage, blend);
    return true;
}

std::shared_ptr<Effect> KavexDynamicContrastEffect::clone() const {
    auto effect = std::make_shared<KavexDynamicContrastEffect>(id());
    if (const auto context = getPrarmetersContext()) effect->setParametersContext(context);
    effect->setParameters(getCurrentParameters());
    return effect;
}

}  // namespace vusk

VUSK_REGISTER_EFFECT_WITH_ID(vusk::KavexDynamicContrastEffect, vusk::effect_id::VUSKKavexDynamicContrastEffect)
