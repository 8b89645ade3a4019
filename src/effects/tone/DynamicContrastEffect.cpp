/*
 * Runs an image through the dynamic contrast engine: the settings are read first, then the canvas
 * is chosen, and both go into the run description that the engine carries out. The effect's
 * instances share one engine, and with it the cache limits that each run sets.
 */
#include "effects/tone/DynamicContrastEffect.h"

#include <optional>

#include "frame/BuiltinParameters.h"
#include "frame/EffectIds.h"
#include "frame/Settings.h"
#include "processing/EffectFactory.h"

namespace vusk {

namespace {

// Needs static storage, since the base class keeps only a span over it.
constexpr BuiltinParameter kDynamicContrastBoost[] = {{"Boost", 0.0f, 100.0f, 0.0f}};

}  // namespace

DynamicContrastEffect::DynamicContrastEffect(const std::string& id)
    : DynamicContrastEffectBase(id, effect_id::VUSKTovanaExpertEffect, kDynamicContrastBoost) {}

DynamicContrastEngine& DynamicContrastEffect::engine() {
    // Constructed on the first call; the language makes that initialisation happen once even with
    // several threads.
    static DynamicContrastEngine engine;
    return engine;
}

std::uint64_t DynamicContrastEffect::firstPoolBlockBytes(_Size<int> size) const {
    if (size.width <= 0 || size.height <= 0) return 0;
    const DynamicContrastSettings s = DynamicContrastSettings::read(settingsOfNextRun(), vusk::settings());
    // With no lift, one 32-bit bin per pixel is counted: 1000 x 800 gives 3,200,000 bytes.
    if (dynamicContrastLiftGamma(s, dynamicContrastAmount(parameters(), s)) > 0.0f)
        return dynamicContrastLiftBlockBytes(size.width, size.height, 1.0f);
    // The histograms' bin of each pixel.
    return static_cast<std::uint64_t>(size.width) * static_cast<std::uint64_t>(size.height) * sizeof(std::uint32_t);
}

bool DynamicContrastEffect::processImage(EffectCallContext& ctx) {
    const std::optional<DynamicContrastSettings> started = settingsForRun(ctx, engine());
    if (!started) return false;
    const DynamicContrastSettings& s = *started;
    // Without the layer's transform the input is taken as the whole image.
    const std::optional<DynamicContrastPlacement> placement = dynamicContrastPlacement(additionalSettings());
    // A placement whose canvas is empty falls back to the input's size, just like a missing one.
    const _Size<int> base =
        placement && placement->base.width > 0 && placement->base.height > 0 ? placement->base : ctx.inImage->size();
    const DynamicContrastRun run = dynamicContrastRunOf(ctx, parameters(), s, base, placement.has_value());
    const DynamicContrastRunLog log(run);
    // When the engine returns false, the log keeps its start line without a finish line.
    if (!engine().run(run)) return false;
    log.finished();
    return true;
}

}  // namespace vusk

VUSK_REGISTER_EFFECT_WITH_ID(vusk::DynamicContrastEffect, vusk::effect_id::VUSKDynamicContrastEffect)
