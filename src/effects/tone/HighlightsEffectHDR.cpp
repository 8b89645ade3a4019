/*
 * Tones the highlights and shadows of an image by running the shared develop tone steps over a
 * copy of it. Both sliders are mapped to -1..1; when both are zero the copy is the whole result.
 * Otherwise the run takes the lock, measures the level, and lets the highlights step and then the
 * shadows step rewrite the output. Amounts and level live in tone_, shared by the runs on one
 * object, so lastLevel takes the same lock.
 */
#include "effects/tone/HighlightsEffectHDR.h"

#include <tbb/task_arena.h>

#include "effects/EffectChecks.h"
#include "effects/PreviewScale.h"
#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"

namespace vusk {

HighlightsEffectHDR::HighlightsEffectHDR() : Effect(effect_id::VUSKHighlightsEffectHDR) { setParametersDefault(); }

std::vector<Parameter> HighlightsEffectHDR::defaultParameters() const {
    const auto identity = [](float x) { return x; };
    return {Parameter("Highlights", -100.0f, 100.0f, 0.0f, false, identity),
            Parameter("Highlights Color", -100.0f, 100.0f, 0.0f, true, identity),
            Parameter("Shadows", -100.0f, 100.0f, 0.0f, false, identity)};
}

float HighlightsEffectHDR::lastLevel() const {
    std::lock_guard<std::mutex> lock(*toneMutex_);
    return tone_.level;
}

bool HighlightsEffectHDR::processImage(EffectCallContext& ctx) {
    if (!hasOutputOfInputSize(ctx)) return false;
    const float highlights = mapParameterValue(parameters(), "Highlights", -1.0f, 1.0f, 0.0f);
    const float shadows = mapParameterValue(parameters(), "Shadows", -1.0f, 1.0f, 0.0f);
    // Leaves before the lock, so a neutral run neither waits for another run nor changes the
    // stored level.
    if (highlights == 0.0f && shadows == 0.0f) {
        ctx.inImage->copyTo(ctx.outImage);
        return true;
    }
    const float scale = previewScaleOf(ctx);
    // The guide supplies only the level; the pixels toned are those of inImage.
    const auto& guide = ctx.inThumbnail ? ctx.inThumbnail : ctx.inImage;
    std::lock_guard<std::mutex> lock(*toneMutex_);
    // Isolated: a thread waiting in the parallel steps below must not pick up
    // another run of this object, which would wait for the lock it holds.
    tbb::this_task_arena::isolate([&] {
        tone_.settings.highlights = highlights;
        tone_.settings.shadows = shadows;
        // The tone steps are given only the output image, so it must hold the input's pixels
        // before they start.
        ctx.inImage->copyTo(ctx.outImage);
        const auto count = static_cast<std::size_t>(guide->area());
        tone_.level = DevelopToneBase::maxLevel(reinterpret_cast<const float*>(guide->data()), count);
        tone_.applyHighlights(ctx.outImage, tone_.level, scale, true);
        tone_.applyShadows(ctx.outImage, scale);
    });
    return true;
}

}  // namespace vusk

VUSK_REGISTER_EFFECT(vusk::HighlightsEffectHDR, vusk::effect_id::VUSKHighlightsEffectHDR)
