/*
 * Applies a film look by looking each pixel up in a colour table and mixing the result with the
 * original. A run first turns the "EffectType" value into an index of the looks array, then takes
 * the amount bounds and the table file from that entry. The loaded table is shared state, reused
 * while the look stays the same. Pixels are mapped outside the lock through a local pointer, so
 * runs block each other only while the table is chosen or loaded.
 */
#include "effects/color/CrossProcessingEffect.h"

#include <cmath>

#include "core/FileUtils.h"
#include "effects/EffectChecks.h"
#include "effects/color/LookMix.h"
#include "filters/PixelLoops.h"
#include "formats/LUTReaders.h"
#include "frame/BuiltinTables.h"
#include "frame/EffectIds.h"
#include "frame/Log.h"
#include "frame/TypeDispatch.h"
#include "frame/Vusk.h"
#include "processing/EffectFactory.h"

namespace vusk {

namespace {

constexpr char kEffectType[] = "EffectType";
constexpr char kAmount[] = "Amount";

float identity(float x) { return x; }

// When input and output share one buffer, the output already holds the result and no copy is made.
void copyInput(EffectCallContext& ctx) {
    if (ctx.outImage->data() != ctx.inImage->data()) ctx.inImage->copyTo(ctx.outImage);
}

}  // namespace

CrossProcessingEffect::CrossProcessingEffect() : Effect(effect_id::VUSKCrossProcessingEffect) {
    setParametersDefault();
}

std::vector<Parameter> CrossProcessingEffect::defaultParameters() const {
    return {Parameter(kEffectType, 0.0f, 200.0f, 0.0f, false, identity),
            Parameter(kAmount, 0.0f, 100.0f, 0.0f, false, identity)};
}

std::string CrossProcessingEffect::parameterProblem() {
    // An empty string means the type is usable. The index check in processImage uses the same
    // value and the same count.
    return typeSelectionFailure(kEffectType, getParameterValue(parameters(), kEffectType), kCrossProcessingLooks.size(),
                                "cross-processing look")
        .value_or("");
}

bool CrossProcessingEffect::processImage(EffectCallContext& ctx) {
    const std::optional<std::size_t> look =
        typeDispatchIndex(getParameterValue(parameters(), kEffectType), kCrossProcessingLooks.size());
    if (!look) return fail(parameterProblem());
    if (!hasOutputOfInputSize(ctx)) return false;
    const CrossProcessingLook& entry = kCrossProcessingLooks[*look];
    const float amount = mapParameterValue(parameters(), kAmount, entry.amountMin, entry.amountMax,
                                           (entry.amountMin + entry.amountMax) * 0.5f);
    // NaN compares unequal to 0, so it needs its own test to end in a plain copy too.
    if (amount == 0.0f || std::isnan(amount)) {
        copyInput(ctx);
        return true;
    }
    const std::string path = getBundleResourceFilePath(std::string(kCrossProcessingFolder) + entry.lutFile);
    if (path.empty() || !fileExists(path)) {
        copyInput(ctx);
        return true;
    }
    std::shared_ptr<const BaseLUTMapper> mapper;
    std::string failure;
    {
        std::lock_guard lock(stateMutex_);
        // The pointer is tested as well as the look number: after a failed load lutType_ already
        // matches, and only the null pointer makes the next run load again.
        if (!lutMapper_ || lutType_ != static_cast<int>(*look)) {
            lutType_ = static_cast<int>(*look);
            lutMapper_ = loadLUT(path, &failure);
        }
        // This shared pointer keeps the table alive for the pixel loop even if another run puts a
        // different look in the member meanwhile.
        mapper = lutMapper_;
    }
    if (!mapper) {
        // Tried again on the next run.
        LogError("CrossProcessingEffect. Cannot use look file %s: %s", path.c_str(), failure.c_str());
        return fail("cannot read look file \"" + path + "\": " + failure);
    }
    const PixelRGB<float>* in = ctx.inImage->data();
    PixelRGB<float>* out = ctx.outImage->data();
    forEachPixelIndex(ctx.inImage->width(), ctx.inImage->height(), [&](std::int64_t i) {
        const PixelRGB<float> p = in[i];
        // The table is looked up with the clamped colour, while the unclamped p also goes to the
        // mix, which needs both to restore the excess.
        const PixelRGB<float> c = clampValue(p);
        const PixelRGB<float> m = mapper->map(c);
        out[i] = mixLookKeepingExcess(p, c, m, amount);
    });
    return true;
}

}  // namespace vusk

VUSK_REGISTER_EFFECT(vusk::CrossProcessingEffect, vusk::effect_id::VUSKCrossProcessingEffect)
