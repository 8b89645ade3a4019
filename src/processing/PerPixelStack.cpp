#include "processing/PerPixelStack.h"

#include <utility>

#include "frame/EffectIds.h"
#include "frame/Settings.h"
#include "processing/AdjustmentLayer.h"

namespace vusk {

namespace {

// A layer the compute unit would run as one compute step and nothing else:
// no blend step, no effect-amount step, no subtree, no lens correction.
bool isPlainLayer(const AdjustmentLayer& layer) {
    return layer.level() == 0 && !layer.isNeedBlend() && layer.getEffectAmount() == 1.0f &&
           !layer.isLensCorrectionLayer();
}

}  // namespace

std::unique_ptr<PerPixelStack> PerPixelStack::of(const std::vector<std::shared_ptr<AdjustmentLayer>>& layers,
                                                 std::shared_ptr<bool> stopProcessing) {
    std::vector<std::shared_ptr<Effect>> effects;
    for (const auto& layer : layers) {
        if (!layer) return nullptr;
        // A disabled layer drops out of the run with everything above it at a higher level.
        if (!layer->isEnabled()) continue;
        if (!isPlainLayer(*layer)) return nullptr;
        for (std::size_t i = 0; i < layer->effectsCount(); ++i) {
            std::shared_ptr<Effect> effect = layer->effectAtIndex(i);
            // An effect at its defaults does not run in the whole picture's road either.
            if (!effect || !effect->isNeedProcessing()) continue;
            if (!effect->isPerPixel() || effect->id() == effect_id::VUSKLensCorrectionEffect) return nullptr;
            effects.push_back(std::move(effect));
        }
    }
    return std::unique_ptr<PerPixelStack>(new PerPixelStack(std::move(effects), std::move(stopProcessing)));
}

PerPixelStack::PerPixelStack(std::vector<std::shared_ptr<Effect>> effects, std::shared_ptr<bool> stopProcessing)
    : effects_(std::move(effects)), context_(std::make_shared<EffectContext>()) {
    context_->previewQuality = false;
    context_->useCache = false;
    context_->exportMode = true;
    context_->stopProcessing = std::move(stopProcessing);
    spans_ = true;
    for (const auto& effect : effects_) {
        effect->setContext(context_);
        effect->useRunSettings(composeEffectSettings(settings(), effect->id(), std::string()));
        const PropertyTree& own = effect->effectSettings();
        if (own.get<bool>("disable_parallel_processing", false) || own.get<bool>("log_effect_performance", false))
            spans_ = false;
    }
    if (!spans_) return;
    for (const auto& effect : effects_) {
        Effect::PixelSpanRule rule = effect->pixelSpanRule();
        if (!rule) {
            spans_ = false;
            spanRules_.clear();
            return;
        }
        spanRules_.push_back(std::move(rule));
    }
}

PerPixelStack::~PerPixelStack() {
    for (const auto& effect : effects_) effect->endRunSettings();
}

std::shared_ptr<const ImageDataRGBf> PerPixelStack::run(const std::shared_ptr<ImageDataRGBf>& band) {
    if (!band) return nullptr;
    if (effects_.empty()) return band;
    if (!scratch_ || !scratch_->isSameType(*band))
        scratch_ = std::make_shared<ImageDataRGBf>(band->size(), band->colorProfileType());
    std::shared_ptr<ImageDataRGBf> in = band, out = scratch_;
    for (const auto& effect : effects_) {
        if (context_->isStopRequested()) return nullptr;
        // The band stands in for the thumbnail, as the picture itself does
        // for a tiny one: a per-pixel effect reads neither.
        EffectCallContext ctx(in, out, in, band->rect(), nullptr, context_->stopProcessing.get());
        if (!effect->processImageWrapper(ctx)) return nullptr;
        std::swap(in, out);
    }
    return in;
}

bool PerPixelStack::runSpan(PixelRGB<float>* pixels, std::int64_t count) const {
    if (context_->isStopRequested()) return false;
    for (const auto& rule : spanRules_) rule(pixels, pixels, count);
    return true;
}

}  // namespace vusk
