/*
 * Schedules and runs the steps of one processing run, and decides how many of them can be taken
 * from the previous run. setSettings comes first, because the layers and the output buffers are
 * set up from the settings it stores; setLayers then freezes the layers' answers and writes the
 * operation list, and process consumes that list. Inside process, the list and the stored states
 * are walked side by side up to the first step that no longer holds, and the steps from there on
 * are executed on the working images. The list is emptied at the end, so each process needs its
 * own setLayers.
 */
#include "processing/ImageProcessorComputeUnit.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/Guard.h"
#include "frame/Settings.h"
#include "io/Image.h"
#include "processing/AdjustmentLayer.h"
#include "processing/DeferredBlends.h"
#include "processing/ImageLayer.h"
#include "processing/LayerCasts.h"
#include "processing/LayerCompositing.h"
#include "processing/LayerStack.h"

namespace vusk {

const PixelRGB<float> ImageProcessorComputeUnit::kFillColor{0.2f, 0.2f, 0.2f};

namespace {

// Shared edges count as inside: {10,10,20,20} lies in {0,0,30,30}, since 10 + 20 <= 30.
bool rectInside(const _Rect<int>& inner, const _Rect<int>& outer) {
    return outer.x <= inner.x && inner.x + inner.width <= outer.x + outer.width && outer.y <= inner.y &&
           inner.y + inner.height <= outer.y + outer.height;
}

// Rectangles that merely touch give the empty rectangle: {0,0,10,10} and {10,0,5,5} have x0 = x1 =
// 10. The caller must test for it, because elsewhere in this class an empty rectangle stands for
// the whole image.
_Rect<int> intersect(const _Rect<int>& a, const _Rect<int>& b) {
    const int x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const int x1 = std::min(a.x + a.width, b.x + b.width), y1 = std::min(a.y + a.height, b.y + b.height);
    if (x1 - x0 < 1 || y1 - y0 < 1) return {};
    return {x0, y0, x1 - x0, y1 - y0};
}

// Pushes have no stored state of their own, so the restore walk must not match them against a
// cache entry.
bool isPush(OperationType type) { return type == OPERATION_PUSH_BLEND || type == OPERATION_PUSH_BLEND_EFFECT_AMOUNT; }

// The region of the restored image that the compute operations from op on
// read to give rect.
_Rect<int> regionReadFrom(ImageProcessorComputeUnit::OperationList::iterator op,
                          ImageProcessorComputeUnit::OperationList::iterator end, _Rect<int> rect) {
    // Goes backwards from the last effect, because the output an effect must deliver is the input
    // its successor reads. If two effects each need a margin of 4 pixels, {100,100,50,50} grows to
    // {96,96,58,58} and then to {92,92,66,66}.
    for (auto it = end; it != op;) {
        --it;
        if (it->type != OPERATION_COMPUTE) continue;
        const auto adjustment = asAdjustmentLayer(it->layer);
        if (!adjustment) continue;
        const auto effects = effectsOf(*adjustment);
        for (auto e = effects.rbegin(); e != effects.rend(); ++e)
            if ((*e)->isNeedProcessing()) rect = (*e)->getInRectForOutRect(rect);
    }
    return rect;
}

// The first effect of the operation's adjustment layer that asks to be
// computed again.
std::shared_ptr<Effect> recomputingEffectOf(const Operation& op) {
    // The operation's type is not checked: when a run starts at the push in front of a layer's
    // compute step, the effect is still found through the layer.
    if (const auto adjustment = asAdjustmentLayer(op.layer))
        for (const auto& effect : effectsOf(*adjustment))
            if (effect->isNeedRecompute()) return effect;
    return nullptr;
}

}  // namespace

// The settings of every effect that the operations from first on run,
// composed once from the settings tree and the per-effect files when the run
// starts, and handed back to the effects' own reading when it ends (also when
// an effect throws).
class ImageProcessorComputeUnit::RunSettings {
public:
    // Steps before first were restored and run no effect, so no settings are composed for them.
    RunSettings(const OperationList& operations, OperationList::const_iterator first) {
        for (auto it = first; it != operations.end(); ++it) {
            if (it->type != OPERATION_COMPUTE) continue;
            const auto adjustment = asAdjustmentLayer(it->layer);
            if (!adjustment) continue;
            for (const auto& effect : effectsOf(*adjustment)) {
                if (!runsInThisPass(*effect)) continue;
                // The qualifier is needed: inside this nested class a plain settings() would name
                // the member function of ImageProcessorComputeUnit.
                effect->useRunSettings(composeEffectSettings(vusk::settings(), effect->id(), std::string()));
                effects_.push_back(effect);
            }
        }
    }
    ~RunSettings() {
        for (const auto& effect : effects_) effect->endRunSettings();
    }
    RunSettings(const RunSettings&) = delete;
    RunSettings& operator=(const RunSettings&) = delete;

    // The effect that runs last, or empty when none runs or it also runs
    // earlier (its earlier runs must still feed the thumbnail).
    std::shared_ptr<Effect> lastEffect() const {
        // For the runs A, B the answer is B; for A, B, A it is empty, as A counts twice.
        if (effects_.empty() || std::count(effects_.begin(), effects_.end(), effects_.back()) > 1) return nullptr;
        return effects_.back();
    }

private:
    // One entry per scheduled run in execution order, duplicates included; lastEffect depends on
    // both.
    std::vector<std::shared_ptr<Effect>> effects_;
};

ImageProcessorComputeUnit::ImageProcessorComputeUnit() = default;

// Holds until the next setSettings, which derives the switch anew. setLayers reads it too, so a
// change after setLayers does not alter the list already built.
void ImageProcessorComputeUnit::setUseCache(bool on) {
    cacheEnabled_ = on;
    if (!on) cache_.clear();
}

void ImageProcessorComputeUnit::setSettings(ImageProcessorSettings s) {
    const _Rect<float>& a = s.processingROI;
    const _Rect<float>& b = settings_.processingROI;
    const bool sameRoi = isFloatEqual(a.x, b.x) && isFloatEqual(a.y, b.y) && isFloatEqual(a.width, b.width) &&
                         isFloatEqual(a.height, b.height);
    // Stored states show one region at one size, so a change of either makes them unusable.
    // clearCache also resets settings_, which is why the comparison is made before it and the new
    // settings are assigned after it.
    if (!sameRoi || !(s.processingSize == settings_.processingSize)) clearCache();
    settings_ = std::move(s);
    // An export keeps no states, even when useCache is on.
    cacheEnabled_ = settings_.useCache && !settings_.exportMode;
    if (!cacheEnabled_) cache_.clear();
}

// A layer that was not in the last setLayers reads as unchanged and fully opaque. The returned
// reference points into layerStates_ and ends with the next setLayers.
const LayerState& ImageProcessorComputeUnit::stateOf(const std::shared_ptr<BaseLayer>& layer) {
    static const LayerState kNone{};
    const auto it = layerStates_.find(layer.get());
    return it == layerStates_.end() ? kNone : it->second;
}

void ImageProcessorComputeUnit::setLayers(std::list<std::shared_ptr<BaseLayer>> layers) {
    effectContext_ = std::make_shared<EffectContext>();
    effectContext_->previewQuality = settings_.previewQuality;
    effectContext_->useCache = settings_.useCache;
    effectContext_->exportMode = settings_.exportMode;
    effectContext_->lensCorrectionPreview = settings_.lensCorrectionPreview;
    effectContext_->stopProcessing = settings_.stopProcessing;

    // Carries the transform settings up the stack: an image layer or an adjustment layer at level
    // 0 replaces them, and a nested adjustment layer uses those of the nearest such layer before
    // it.
    std::shared_ptr<EffectAdditionalSettings> running;
    for (const auto& layer : layers) {
        if (const auto adjustment = asAdjustmentLayer(layer)) {
            if (adjustment->level() == 0) running = additionalSettingsFor(adjustment->transformSettings(), false);
            for (const auto& effect : effectsOf(*adjustment)) {
                effect->setContext(effectContext_);
                effect->setAdditionalSettings(running);
            }
            if (adjustment->isLensCorrectionLayer()) {
                const auto effect = adjustment->effectAtIndex(0);
                if (effect && effect->isNeedRecompute()) {
                    // The correction reaches the working image through its image layer.
                    if (const auto base = adjustment->getBaseImageLayer()) {
                        base->setNeedProcessing(true);
                        base->setNeedReblend(true);
                        base->resetCachedImages();
                    }
                    // Cleared once it has been passed on; left set, it would mark the image layer
                    // again in every setLayers and that layer's steps could never be restored.
                    effect->setNeedRecompute(false);
                }
            }
        } else if (layer && layer->type() == IMAGE_LAYER) {
            running = additionalSettingsFor(layer->transformSettings(), true);
        }
    }

    // Must follow the loop above, which may still set flags on an image layer. From here on the
    // run goes by this snapshot, not by the layers' live flags. The list must hold no empty
    // pointer.
    layerStates_.clear();
    for (const auto& layer : layers) {
        LayerState state;
        state.opacity = layer->opacity();
        state.effectAmount = layer->getEffectAmount();
        state.isNeedProcessing = layer->isNeedProcessing();
        state.isNeedBlend = layer->isNeedBlend();
        state.isNeedReblend = layer->isNeedReblend();
        state.isNeedProcessAmount = layer->isNeedProcessAmount();
        layerStates_[layer.get()] = state;
    }

    restoredImage_.reset();
    restoredThumbnail_.reset();

    operations_.clear();
    std::size_t operationCount = 0;
    DeferredBlendStack::LayerMap blendedLayers;
    DeferredBlendStack pending(operations_, operationCount, blendedLayers);
    for (const auto& layer : layers) {
        // Blends owed by earlier layers are written before this layer's steps, as far as this
        // layer ends them. A push and its later blend thus enclose the work done between them.
        pending.flushDeferredBlends(layer);
        if (layerStates_[layer.get()].isNeedBlend) {
            operations_.push_back({OPERATION_PUSH_BLEND, layer});
            pending.push(layer, OPERATION_BLEND);
        }
        // At amount 1 the mix changes nothing, so without a cache it is left out. With the cache
        // on, the separate steps stay even at 1, so that a later change of the amount can restore
        // the computed picture and redo the work from the mix onwards.
        const bool fullAmount = (layer->getEffectAmount() == 1.0f && !cacheEnabled_) || settings_.lensCorrectionPreview;
        if (!layer->isNeedProcessAmount() || fullAmount) {
            operations_.push_back({OPERATION_COMPUTE, layer});
        } else if (layer->type() == ADJUSTMENT_LAYER) {
            // The push precedes the compute step, so the amount mixes the incoming picture with
            // the adjusted one. Nested adjustment layers get no push and no mix of their own here.
            if (layer->level() == 0) {
                operations_.push_back({OPERATION_PUSH_BLEND_EFFECT_AMOUNT, layer});
                pending.push(layer, OPERATION_BLEND_EFFECT_AMOUNT);
            }
            operations_.push_back({OPERATION_COMPUTE, layer});
        } else {
            // Developed before the push, unlike an adjustment layer, so that the pushed state is
            // the developed picture. A source that is not raw gets no compute step after it.
            operations_.push_back({OPERATION_DEVELOP, layer});
            operations_.push_back({OPERATION_PUSH_BLEND_EFFECT_AMOUNT, layer});
            pending.push(layer, OPERATION_BLEND_EFFECT_AMOUNT);
            const auto image = asImageLayer(layer);
            if (image && isRawImage(image->getSourceImage())) operations_.push_back({OPERATION_COMPUTE, layer});
        }
    }
    // No layer follows the top one, so blends still pending are written here; otherwise their
    // pushes would have no counterpart.
    pending.flushDeferredBlends(nullptr);
}

// Takes the full size from settings_, and a setSettings that clears would drop these refills
// again, so it has to come after setSettings.
void ImageProcessorComputeUnit::prepareOutputs(_Size<int> thumbSize, ImageDataColorProfileType profile,
                                               _Rect<int> finalRect, PixelRGB<float> fill) {
    // Recorded only: the loaded image layer usually replaces them unread.
    working_.refill(settings_.processingSize, profile, fill, finalRect);
    workingThumbnail_.refill(thumbSize, profile, fill, {});
}

// The settings and the operation list go too, so the next process needs setSettings,
// prepareOutputs and setLayers again; cacheEnabled_ keeps its value.
void ImageProcessorComputeUnit::clearCache() {
    settings_ = ImageProcessorSettings();
    additionalSettings_.reset();
    restoredImage_.reset();
    restoredThumbnail_.reset();
    sourceImage_.reset();
    baseImage_.reset();
    baseThumbnail_.reset();
    working_.reset();
    workingThumbnail_.reset();
    stack_.clear();
    operations_.clear();
    cache_.clear();
}

// Run it once per setLayers: with an empty list nothing can be restored, and the whole cache is
// dropped.
void ImageProcessorComputeUnit::process(const _Rect<int>& rect) {
    // Pushes of an earlier, interrupted run must not be popped by this one.
    stack_.clear();
    failedEffect_.clear();
    failureReason_.clear();
    thumbnailCurrent_ = true;
    partialRun_ = !rect.isEmptyRect();
    OpIterator op = operations_.begin();
    CacheIterator cached = cache_.begin();
    bool reblend = false, effectAmount = false;
    const bool restored = restoreCurrentCacheState(op, rect, cached, reblend, effectAmount);

    _Rect<int> needed = rect;
    if (!restored) {
        cache_.clear();
    } else {
        // The part of the restored image that the remaining effects read.
        if (!rect.isEmptyRect()) needed = regionReadFrom(op, operations_.end(), rect);
        if (restoredImage_) {
            // Cached states are never written: the working image reads a
            // whole one where it is.
            if (needed.isEmptyRect()) {
                working_.setShared(restoredImage_);
            } else if (const auto& front = working_.front()) {
                // The needed region may reach past the image: {92,92,66,66} on a 150 x 150 front
                // is cut to {92,92,58,58}. Only that part is copied, and the rest of front keeps
                // its pixels.
                const _Rect<int> part = intersect(needed, front->rect());
                if (part.isEmptyRect()) {
                    // Nothing of the restored state is read.
                } else if (!restoredImage_->isSameType(*front)) {
                    working_.setShared(restoredImage_);
                } else {
                    std::shared_ptr<ImageDataRGBf> writable = working_.writableFront();
                    restoredImage_->copyPartTo(writable, part);
                }
            }
        }
        if (restoredThumbnail_) workingThumbnail_.setShared(restoredThumbnail_);
        // These entries belong to steps about to run again. Executed steps append theirs at the
        // end, so the tail must go first to keep the entries in the order of the operations.
        cache_.erase(cached, cache_.end());
    }

    // While the same effect asks for recomputation run after run (a control
    // being dragged), storing full copies on every change is not worth it.
    bool sameEffectAgain = false;
    const std::shared_ptr<Effect> recomputing = op != operations_.end() ? recomputingEffectOf(*op) : nullptr;
    if (recomputing) {
        // The first run of a drag still stores its states; the second finds the same effect and
        // stores none. The entries before the effect survive, so the next run can again start at
        // its layer.
        sameEffectAgain = recomputing == lastRecomputedEffect_;
        lastRecomputedEffect_ = recomputing;
    } else {
        lastRecomputedEffect_.reset();
    }

    // A run that starts past the first step may skip the image load after which back buffers are
    // otherwise made.
    if (op != operations_.begin()) ensureBackBuffers();
    const bool cacheWas = cacheEnabled_;
    if (sameEffectAgain) cacheEnabled_ = false;
    {
        // Lives in its own block so that the effects return to their own settings as soon as the
        // operations end.
        const RunSettings runSettings(operations_, op);
        lastEffectOfRun_ = runSettings.lastEffect();
        processOperations(op, needed);
    }
    lastEffectOfRun_.reset();
    cacheEnabled_ = cacheWas;

    operations_.clear();
    // A stopped run leaves half-finished pictures and states, and none of them may be restored
    // later.
    if (settings_.isStopRequested()) clearCache();
    // A refill nothing replaced is the result.
    working_.front();
    // The result getters are const and return front as it stands, so a recorded refill has to be
    // carried out before they are called.
    workingThumbnail_.front();
}

// Leaves op and cached at the first step to execute and its outdated entry, and returns whether at
// least one step was restored.
bool ImageProcessorComputeUnit::restoreCurrentCacheState(OpIterator& op, const _Rect<int>& rect, CacheIterator& cached,
                                                         bool& reblend, bool& effectAmount) {
    if (cache_.empty()) return false;
    cached = cache_.begin();
    reblend = effectAmount = false;
    if (op == operations_.end()) return false;
    bool restored = false;
    while (op != operations_.end()) {
        const Operation& o = *op;
        if (cached == cache_.end()) break;
        if (reblend || effectAmount) break;
        const LayerState& state = stateOf(o.layer);
        if (state.isNeedProcessing) break;
        const CachedOperation& c = *cached;
        // A state stored for part of the image serves only requests within that part. With
        // {0,0,100,100} stored, {20,20,50,50} passes, while {80,0,40,40} reaches 120 and ends the
        // walk, as does a request for the whole image.
        if (!c.rect.isEmptyRect() && (rect.isEmptyRect() || !rectInside(rect, c.rect))) break;
        if (o.type != c.type && !isPush(o.type)) break;
        restored = true;
        bool advance = true;
        switch (o.type) {
            case OPERATION_BLEND:
            case OPERATION_BLEND_EFFECT_AMOUNT: {
                const bool amount = o.type == OPERATION_BLEND_EFFECT_AMOUNT;
                // A changed opacity or amount leaves the picture before the blend valid. For
                // PUSH_BLEND, COMPUTE, BLEND with a reblend due, the push and the compute step are
                // restored, then op stays on BLEND and cached on its old entry, so just the blend
                // is executed.
                if (amount ? state.isNeedProcessAmount : state.isNeedReblend) {
                    (amount ? effectAmount : reblend) = true;
                    advance = false;
                } else {
                    applyBlend(o, &c, rect, amount);
                    ++cached;
                }
                break;
            }
            case OPERATION_COMPUTE:
                applyCompute(o, &c);
                ++cached;
                break;
            case OPERATION_DEVELOP:
                applyDevelop(o, &c);
                ++cached;
                break;
            case OPERATION_PUSH_BLEND:
            // Replayed although nothing is stored for it, since a blend executed later in this run
            // needs the pushed state. cached stays where it is, on the entry of the next step that
            // has one.
            case OPERATION_PUSH_BLEND_EFFECT_AMOUNT: pushState(o, &c); break;
            default: VUSK_GUARD("Unknown type of operation!"); break;
        }
        if (advance) ++op;
    }
    return restored;
}

void ImageProcessorComputeUnit::processOperations(OpIterator op, const _Rect<int>& rect) {
    for (; op != operations_.end(); ++op) {
        // Checked between operations; the steps left over are dropped, and process then clears
        // what was reached.
        if (settings_.isStopRequested()) return;
        const Operation& o = *op;
        switch (o.type) {
            case OPERATION_BLEND:
                applyBlend(o, nullptr, rect, false);
                // share makes the front read-only, so later steps write to a copy and the base
                // keeps the picture as of this blend.
                if (o.layer->hasMask()) {
                    // Layers above a masked layer develop from what shows through it.
                    baseImage_ = working_.share();
                    baseThumbnail_ = workingThumbnail_.share();
                }
                break;
            case OPERATION_BLEND_EFFECT_AMOUNT: applyBlend(o, nullptr, rect, true); break;
            case OPERATION_COMPUTE: applyCompute(o, nullptr); break;
            case OPERATION_DEVELOP: applyDevelop(o, nullptr); break;
            case OPERATION_PUSH_BLEND:
            case OPERATION_PUSH_BLEND_EFFECT_AMOUNT: pushState(o, nullptr); break;
            default: VUSK_GUARD("Unknown type of operation!"); break;
        }
    }
}

}  // namespace vusk
