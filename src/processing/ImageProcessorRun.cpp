// A run of the processor: the preparation of its layers and their lens
// correction previews, the compute unit's pass over them, and the result with
// its debug overlay.
#include "processing/ImageProcessor.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <sstream>

#include "color/ImageDataResample.h"
#include "core/CpuTimer.h"
#include "core/Guard.h"
#include "core/MemoryManager.h"
#include "frame/CrashHandler.h"
#include "frame/EffectIds.h"
#include "frame/Log.h"
#include "frame/Settings.h"
#include "io/Image.h"
#include "processing/AdjustmentLayer.h"
#include "processing/CanvasFill.h"
#include "processing/DebugOverlay.h"
#include "processing/ImageLayer.h"
#include "processing/LayerCasts.h"
#include "processing/LayerCompositing.h"
#include "processing/LayerStack.h"
#include "processing/PartialCanvasEffect.h"

namespace vusk {

namespace {

const char* loadStateName(ImageLoadState state) {
    switch (state) {
        case LOAD_ERROR: return "LOAD_ERROR";
        case THUMBNAIL: return "THUMBNAIL";
        case QUARTER_LOADED: return "QUARTER_LOADED";
        case FULL_LOADED: return "FULL_LOADED";
    }
    return "";
}

const char* yesNo(bool v) { return v ? "true" : "false"; }

// The effect of a lens-correction layer seen through its processing-side
// interface; both empty for any other layer.
struct LensCorrectionOfLayer {
    std::shared_ptr<Effect> effect;
    PartialCanvasEffect* canvas = nullptr;
};

LensCorrectionOfLayer lensCorrectionOf(const std::shared_ptr<BaseLayer>& layer) {
    const auto adjustment = asAdjustmentLayer(layer);
    if (!adjustment || !adjustment->isLensCorrectionLayer() || adjustment->effectsCount() == 0) return {};
    std::shared_ptr<Effect> effect = adjustment->effectAtIndex(0);
    auto* canvas = dynamic_cast<PartialCanvasEffect*>(effect.get());
    if (!canvas) return {};
    return {std::move(effect), canvas};
}

// The longer side of a lens-correction preview, in pixels.
constexpr double kLensPreviewSide = 1000.0;

}  // namespace

void ImageProcessor::startProcessing(ImageProcessorSettings settings) {
    runStatus_ = ProcessingRunStatus{};
    // However an export ends (stopped, failed, thrown), pooling is on again
    // after it: a stopped export must not leave every later run of the
    // process without the pool.
    struct PoolingAfterExport {
        bool exporting;
        ~PoolingAfterExport() {
            if (exporting) MemoryManager::instance()->setPoolingEnabled(true);
        }
    } const poolingAfterExport{settings.exportMode};
    std::string thrown;
    try {
        runProcessing(settings);
    } catch (CVuskException* e) {
        CreateCrashDump(e);
        std::exit(1);
    } catch (const std::exception& e) {
        thrown = e.what();
    } catch (...) {
        // A cancelException and anything else an effect throws.
        thrown = settings.isStopRequested() ? "processing was stopped" : "an effect threw an unknown exception";
    }
    if (thrown.empty()) return;
    discardRun();
    runStatus_.effectsSucceeded = false;
    runStatus_.stopped = settings.isStopRequested();
    runStatus_.failure = thrown;
    LogError("Processing failed: %s", thrown.c_str());
}

void ImageProcessor::runProcessing(ImageProcessorSettings& settings) {
    CpuTimer timer;
    if (updateState_->clearCachePending.exchange(false)) clearCache();
    if (!prepareProcessing(settings)) {
        VUSK_GUARD("Start condition aren't correct!");
        return;
    }
    runStatus_.prepared = true;
    computeUnit_.setSettings(settings);
    computeUnit_.setLayers(enabledLayersPool_);

    const _Rect<int>& f = settings.finalRect;
    const int x0 = std::max(f.x, 0), y0 = std::max(f.y, 0);
    const int x1 = std::min(f.x + f.width, settings.processingSize.width);
    const int y1 = std::min(f.y + f.height, settings.processingSize.height);
    const _Rect<int> clipped =
        x1 - x0 < 1 || y1 - y0 < 1 ? _Rect<int>{0, 0, 0, 0} : _Rect<int>{x0, y0, x1 - x0, y1 - y0};

    // Where the image layer leaves the canvas uncovered, raw data still to
    // be developed show this grey: it must develop neutral.
    const std::shared_ptr<Image> original = getOriginalImage();
    const auto metadata = original->metadata();
    computeUnit_.prepareOutputs(thumbSize(settings.applyCrop), original->colorProfileType(), clipped,
                                canvasFillColor(metadata.get()));
    computeUnit_.process(clipped);
    runStatus_.effectsSucceeded = computeUnit_.effectsSucceeded();
    if (!runStatus_.effectsSucceeded) {
        runStatus_.failedEffect = computeUnit_.failedEffect();
        const std::string& reason = computeUnit_.failureReason();
        runStatus_.failure =
            reason.empty() ? "effect " + runStatus_.failedEffect + " failed" : runStatus_.failedEffect + ": " + reason;
    }
    fullResult_ = computeUnit_.result();
    previewResult_ = computeUnit_.thumbnailResult();

    if (settings.isStopRequested()) {
        runStatus_.stopped = true;
        runStatus_.failure = "processing was stopped";
        for (const auto& layer : enabledLayersPool_)
            if (const auto image = asImageLayer(layer)) {
                image->resetCachedImages();
                image->setNeedProcessing(true);
            }
        return;
    }
    postProcessing(settings, clipped);
    timer.stop();
    if (fpsCounter_) fpsCounter_->stop();
    if (getSetting<bool>("DebugDrawer.enable", false)) drawDebugText(settings, timer);
    if (fpsCounter_) fpsCounter_->start();
}

void ImageProcessor::discardRun() {
    // The compute unit may hold half-swapped buffers and a cache of the
    // interrupted run, and layers may be marked as processed although their
    // result was lost: everything is made again by the next run.
    computeUnit_.clearCache();
    fullResult_.reset();
    previewResult_.reset();
    for (const auto& layer : layers_) {
        layer->setNeedProcessing(true);
        if (const auto image = asImageLayer(layer)) image->resetCachedImages();
        if (const auto adjustment = asAdjustmentLayer(layer))
            for (std::size_t i = 0; i < adjustment->effectsCount(); ++i)
                if (const auto effect = adjustment->effectAtIndex(i)) effect->setNeedRecompute(true);
    }
}

bool ImageProcessor::prepareProcessing(ImageProcessorSettings& settings) {
    validateLayers();
    // An export holds full-size buffers the pool would otherwise keep idle
    // beside it: pooling is off for the run (idle blocks go at once) and
    // post-processing turns it on again, as does the end of a run that
    // stops or fails (startProcessing).
    if (settings.exportMode) MemoryManager::instance()->setPoolingEnabled(false);
    if (layers_.empty()) {
        VUSK_GUARD("There aren't any layers!");
        runStatus_.failure = "There aren't any layers!";
        return false;
    }
    const auto original = getOriginalImage();
    if (!original) {
        VUSK_GUARD("orig image is broken!");
        runStatus_.failure = "orig image is broken!";
        return false;
    }
    const _Rect<float> bounds = asFloat(original->rect());
    const _Rect<float>& roi = settings.processingROI;
    if (!(roi.x >= bounds.x && roi.x + roi.width <= bounds.x + bounds.width && roi.y >= bounds.y &&
          roi.y + roi.height <= bounds.y + bounds.height)) {
        VUSK_GUARD("Incorrect processingROI rect!");
        runStatus_.failure = "Incorrect processingROI rect!";
        return false;
    }
    if (isFloatEqual(roi.x, 0.0f) && isFloatEqual(roi.y, 0.0f) && isFloatEqual(roi.width, 0.0f) &&
        isFloatEqual(roi.height, 0.0f))
        settings.processingROI = bounds;
    if (settings.processingSize == _Size<int>{0, 0}) settings.processingSize = original->size();
    if (layers_.front()->type() != IMAGE_LAYER) {
        VUSK_GUARD("First Layer must be ImageLayer!");
        runStatus_.failure = "First Layer must be ImageLayer!";
        return false;
    }
    LayerList pool = prepareEnabledLayersPool(settings.processingROI, settings.processingSize, settings.applyCrop);
    // A pool that starts with an adjustment layer (its image layer disabled)
    // would process the fill colour.
    if (pool.empty() || pool.front()->type() != IMAGE_LAYER) {
        VUSK_GUARD("Can't produce any result! There are no enabled imageLayers!");
        runStatus_.failure = "Can't produce any result! There are no enabled imageLayers!";
        return false;
    }
    if (settings.lensCorrectionPreview) {
        prepareLensCorrectionPreviews(pool);
    } else {
        // Without previews the lens correction samples the source itself.
        for (const auto& layer : pool)
            if (const auto lens = lensCorrectionOf(layer); lens.effect && lens.canvas->getBaseImage()) {
                lens.canvas->setBaseImage(nullptr);
                lens.effect->setNeedRecompute(true);
            }
    }
    enabledLayersPool_ = std::move(pool);
    return true;
}

void ImageProcessor::prepareLensCorrectionPreviews(LayerList& pool) {
    const LayerList visited = pool;
    for (const auto& layer : visited) {
        const LensCorrectionOfLayer lens = lensCorrectionOf(layer);
        if (!lens.effect || !lens.effect->isNeedProcessing()) continue;
        const std::shared_ptr<ImageLayer> base = asAdjustmentLayer(layer)->getBaseImageLayer();
        const int index = base ? layerIndex(base) : -1;
        if (index < 0) continue;

        auto preview = std::make_shared<ImageProcessor>();
        auto baseCopy = base->copy();
        baseCopy->setUseMask(false);
        baseCopy->setBlendMode(NORMAL);
        baseCopy->setTransform(withoutExtraTransform(baseCopy->transformSettings()));
        preview->addLayer(baseCopy, preview->getLayersCount());

        bool needRun = !lens.canvas->getBaseImage() || base->isLensPreviewEffectAmountChanged();
        base->setLensPreviewEffectAmountChanged(false);

        // The base layer's children are rendered into the preview instead of
        // the main run.
        auto it = std::next(layers_.begin(), index + 1);
        for (; it != layers_.end(); ++it) {
            const std::shared_ptr<BaseLayer>& child = *it;
            if (child == layer) continue;
            if (child->level() <= base->level()) break;
            pool.remove(child);
            preview->layers_.push_back(child->copy());
            if (child->isNeedProcessing()) {
                if (const auto adjustment = asAdjustmentLayer(child))
                    for (std::size_t e = 0; e < adjustment->effectsCount(); ++e)
                        adjustment->effectAtIndex(e)->setNeedRecompute(false);
                child->setNeedProcessing(false);
                needRun = true;
            }
        }
        for (; it != layers_.end() && (*it)->type() != IMAGE_LAYER; ++it) (*it)->clearCache();

        const std::shared_ptr<Image> source = base->getSourceImage();
        if (!needRun || !source) continue;
        const double W = source->width(), H = source->height();
        const double s = std::min({kLensPreviewSide / W, kLensPreviewSide / H, 1.0});
        ImageProcessorSettings settings;
        settings.processingROI = asFloat(source->rect());
        settings.processingSize = {static_cast<int>(std::lround(W * s)), static_cast<int>(std::lround(H * s))};
        settings.applyCrop = true;
        preview->startProcessing(settings);
        lens.canvas->setBaseImage(preview->getLastResult());
    }
}

ImageProcessor::LayerList ImageProcessor::prepareEnabledLayersPool(_Rect<float>& roi, _Size<int>& size,
                                                                   bool applyCrop) {
    LayerList pool;
    for (auto it = layers_.begin(); it != layers_.end();) {
        if ((*it)->isEnabled()) {
            pool.push_back(*it);
            ++it;
            continue;
        }
        it = subtreeEnd(it, layers_.end());
        if (it != layers_.end()) (*it)->setNeedProcessing(true);
    }
    ImageTransformSettings run;
    run.canvasSize = canvasSize_;
    run.regionRect = roi;
    run.outputSize = size;
    run = withoutExtraTransform(run);
    run.crop = applyCrop ? crop_ : CropDescription();
    run.orientation = imageOrientation_;
    for (const auto& layer : pool) {
        ImageTransformSettings s = run;
        const ImageTransformSettings own = layer->transformSettings();
        s.transformKind = own.transformKind;
        s.transform = own.transform;
        layer->setTransform(s);
    }
    return pool;
}

bool ImageProcessor::postProcessing(const ImageProcessorSettings& settings, _Rect<int> finalRect) {
    const _Rect<int> roi = truncatedRect(settings.processingROI);
    const auto original = getOriginalImage();
    const bool showMask = showMaskLayer_ && std::find(enabledLayersPool_.begin(), enabledLayersPool_.end(),
                                                      showMaskLayer_) != enabledLayersPool_.end();
    if (showMask && fullResult_ && previewResult_) {
        if (!fullOverlay_ || !previewOverlay_ || !(fullOverlay_->size() == fullResult_->size()) ||
            !(previewOverlay_->size() == previewResult_->size())) {
            fullResult_->copyTo(fullOverlay_, {});
            previewResult_->copyTo(previewOverlay_, {});
        }
        constexpr int kMaskColorPreset = 2;
        EffectCallContext full(fullResult_, fullOverlay_, previewResult_, roi, original, nullptr);
        // The thumbnail overlay is filled from this run's thumbnail too, so
        // it never shows an earlier run.
        EffectCallContext thumb(previewResult_, previewOverlay_, previewResult_, roi, original, nullptr);
        if (runOverlayEffect(effect_id::VUSKFillColorEffect, full, kMaskColorPreset) &&
            runOverlayEffect(effect_id::VUSKFillColorEffect, thumb, kMaskColorPreset)) {
            const float opacity = showMaskLayer_->opacity();
            const BlendModeType mode = showMaskLayer_->blendMode();
            showMaskLayer_->setOpacity(1.0f);
            showMaskLayer_->setBlendMode(NORMAL);
            std::shared_ptr<ImageDataRGBf> result = computeUnit_.workingResult();
            std::shared_ptr<ImageDataRGBf> thumbnail = computeUnit_.workingThumbnailResult();
            blendLayerAndThumbnail(fullOverlay_, previewOverlay_, result, thumbnail, result, thumbnail, showMaskLayer_);
            fullResult_ = result;
            previewResult_ = thumbnail;
            showMaskLayer_->setOpacity(opacity);
            showMaskLayer_->setBlendMode(mode);
        }
    }

    if (fullResult_) {
        const bool hotOrCold = showHotPixels_ || showColdPixels_;
        if (overlayPixelsType_ != OverlayPixelsNone || hotOrCold) {
            // The overlays draw into the result itself.
            const std::shared_ptr<ImageDataRGBf> result = computeUnit_.workingResult();
            EffectCallContext inPlace(result, result, previewResult_, roi, original, nullptr);
            if (overlayPixelsType_ == OverlayPixelsNone)
                runOverlayEffect(effect_id::VUSKHotAndColdPixelsEffect, inPlace,
                                 (showHotPixels_ ? overlay_option::kShowHotPixels : 0) |
                                     (showColdPixels_ ? overlay_option::kShowColdPixels : 0));
            else
                runOverlayEffect(effect_id::VUSKBlackAndWhiteOverlayPixelsEffect, inPlace,
                                 overlayPixelsType_ == OverlayPixelsHighlightClipping
                                     ? overlay_option::kHighlightClipping
                                     : overlay_option::kShadowClipping);
            fullResult_ = result;
        }
        // The whole result is handed out as it is; the next run writes elsewhere.
        const bool whole = finalRect.isEmptyRect() || finalRect == fullResult_->rect();
        lastResult_ = whole ? computeUnit_.shareResult() : fullResult_->copy(finalRect);
    }
    // A thumbnail the export left behind is not handed out: the host's
    // thumbnail is then made from the result.
    if (previewResult_)
        lastResultThumbnail_ = computeUnit_.thumbnailCurrent() ? computeUnit_.shareThumbnailResult() : nullptr;
    if (settings.exportMode) MemoryManager::instance()->setPoolingEnabled(true);
    return true;
}

void ImageProcessor::drawDebugText(const ImageProcessorSettings& settings, const CpuTimer& timer) {
    std::ostringstream text;
    if (fpsCounter_ && getSetting<bool>("DebugDrawer.FpsCounter.enable", false))
        text << fpsCounter_->text(getSetting<bool>("DebugDrawer.FpsCounter.withCPU", false)) << '\n';
    // The run's elapsed time: its system processor time alone would say little about how long it took.
    if (getSetting<bool>("DebugDrawer.ProcessingTime", false)) text << timer.format(2, "ProcessingTime: %ws\n");
    if (getSetting<bool>("DebugDrawer.resolution", false) && lastResult_)
        text << "res: " << lastResult_->width() << "x" << lastResult_->height() << '\n';
    if (getSetting<bool>("DebugDrawer.ImageProcessorSettings", false)) {
        const auto& r = settings.processingROI;
        const auto& f = settings.finalRect;
        const auto original = getOriginalImage();
        text << "=ImageProcessorSettings=\n"
             << "ProcessingROI (x:" << r.x << " y:" << r.y << " w:" << r.width << " h:" << r.height << ")\n"
             << "FinalRect (x:" << f.x << " y:" << f.y << " w:" << f.width << " h:" << f.height << ")\n"
             << "processingSize (w:" << settings.processingSize.width << " h:" << settings.processingSize.height
             << ")\n"
             << "applyCrop " << yesNo(settings.applyCrop) << '\n'
             << "previewQuality " << yesNo(settings.previewQuality) << '\n'
             << "useCache " << yesNo(settings.useCache) << '\n'
             << "exportMode " << yesNo(settings.exportMode) << '\n'
             << "lensCorrectionPreview " << yesNo(settings.lensCorrectionPreview) << '\n'
             << "stopProcessing " << static_cast<const void*>(settings.stopProcessing.get()) << '\n'
             << "hasSky " << yesNo(original && original->hasSky()) << '\n';
    }
    if (getSetting<bool>("DebugDrawer.RawLoadStatus", false) && lastResult_)
        text << "Raw Load Status: " << loadStateName(lastResult_->getLoadState()) << '\n';
    if (getSetting<bool>("DebugDrawer.MemoryManagerStatus", false))
        text << MemoryManager::instance()->getStatus() << '\n';
    const std::string s = text.str();
    if (s.empty() || !lastResult_) return;
    // Made on first use: its glyph rasteriser is loaded with it, which a
    // processor that never draws debug text should not pay for.
    if (!debugTextRenderer_) debugTextRenderer_ = makeDebugTextRenderer();
    if (!debugTextRenderer_) return;
    // The result may be shared with the compute unit or the source: the text goes on a copy.
    const auto canvas = lastResult_->copy({});
    debugTextRenderer_->drawText(canvas, s);
    lastResult_ = canvas;
}

std::shared_ptr<const ImageDataRGBf> ImageProcessor::getLastResult() {
    if (lastResult_) return lastResult_;
    std::cerr << "Very bad vusk using#3!" << std::endl;
    const auto original = getOriginalImage();
    return original ? original->imageData({}, {}, true) : nullptr;
}

std::shared_ptr<const ImageDataRGBf> ImageProcessor::getLastResultThumbnail() {
    if (lastResultThumbnail_) return lastResultThumbnail_;
    const auto result = getLastResult();
    return result ? thumbnailOf(*result, defaultThumbnailSize(canvasSize_)) : nullptr;
}

}  // namespace vusk
