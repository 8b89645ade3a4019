// The object through which the host turns a stack of layers into a picture:
// an ordered stack of image and adjustment layers (bottom first), the crop and
// orientation of the result, the overlay switches, the results of the last
// run, and the compute unit that runs the operations of a run against its
// cache of intermediate states.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/Export.h"
#include "core/AffineTransform.h"
#include "core/ImageData.h"
#include "core/Listener.h"
#include "processing/ImageProcessorComputeUnit.h"
#include "processing/ImageProcessorSettings.h"
#include "processing/OverlayEffects.h"
#include "processing/Parameter.h"

namespace vusk {

class AdjustmentLayer;
class BaseLayer;
class CpuTimer;
class IDebugTextRenderer;
class IFpsCounter;
class Image;
class ImageLayer;

// How the last run went. A run produced its result when it was prepared (its
// start conditions held), every effect run returned true and it was not
// stopped; failure says in one line why it did not.
struct VUSK_API ProcessingRunStatus {
    bool prepared = false;
    bool effectsSucceeded = false;
    bool stopped = false;
    std::string failure;
    // The identifier of the first effect that failed; then failure reads
    // "<identifier>: <reason>", or "effect <identifier> failed" when it gave none.
    std::string failedEffect;

    bool succeeded() const { return prepared && effectsSucceeded && !stopped && failure.empty(); }
};

// The configured low-resolution scale factors, reported to the host.
struct VUSK_API LowResScaleFactor {
    float retina = 0.6f;
    float nonRetina = 0.85f;
    std::int64_t minimalSideLength = -1;
};

class VUSK_API ImageProcessor {
public:
    using LayerList = std::list<std::shared_ptr<BaseLayer>>;

    ImageProcessor();
    // Copies of the layers, the crop and the canvas size; nothing of the
    // overlay switches, the orientation, the callback or the results.
    ImageProcessor(const ImageProcessor& other);
    ImageProcessor& operator=(const ImageProcessor&) = delete;
    ~ImageProcessor();

    // Layer stack. A layer's subtree is the layers directly after it with a
    // greater level; removing and moving act on the layer with its subtree.
    void addLayer(std::shared_ptr<BaseLayer> layer, size_t index);
    void removeLayer(std::shared_ptr<BaseLayer> layer);
    void moveLayer(std::shared_ptr<BaseLayer> layer, size_t index);
    std::shared_ptr<BaseLayer> layerAtIndex(size_t index) const;
    int layerIndex(std::shared_ptr<const BaseLayer> layer) const;
    size_t getLayersCount() const { return layers_.size(); }
    std::shared_ptr<AdjustmentLayer> convertLayerAtIndexToAdjustmentLayer(size_t index);
    std::shared_ptr<ImageLayer> convertLayerAtIndexToImageLayer(size_t index, std::shared_ptr<Image> image);
    std::vector<std::vector<Parameter>> getLayerParameters(size_t index);
    // Links every adjustment layer to the image layer below it.
    void validateLayers();

    void setCropDescription(const CropDescription& crop) { crop_ = crop; }
    CropDescription getCropDescription() const { return crop_; }
    // Has no effect: the crop is set through setCropDescription.
    void setCropRect(_Rect<int>) {}
    void setImageOrientation(int orientation) { imageOrientation_ = orientation; }
    int getImageOrientation() const { return imageOrientation_; }
    void setShowMaskLayer(std::shared_ptr<BaseLayer> layer) { showMaskLayer_ = std::move(layer); }
    std::shared_ptr<BaseLayer> getShowMaskLayer() const { return showMaskLayer_; }
    void setShowHotPixels(bool on) { showHotPixels_ = on; }
    bool showHotPixels() const { return showHotPixels_; }
    void setShowColdPixels(bool on) { showColdPixels_ = on; }
    bool showColdPixels() const { return showColdPixels_; }
    void setOverlayPixelsType(OverlayPixelsType type) { overlayPixelsType_ = type; }
    OverlayPixelsType overlayPixelsType() const { return overlayPixelsType_; }

    // Both may be called from the thread that delivers new source data.
    void setUpdateCallback(std::function<void()> callback);
    // Makes the next run clear all caches; hands back the host's callback.
    std::function<void()> update();

    _Size<int> canvasSize() const { return canvasSize_; }
    _Size<int> thumbSize(bool applyCrop) const;
    void clearCache();

    // One run; a failed check is reported on standard error, never thrown.
    // Whatever an effect throws leaves the processor ready for the next run
    // and the run failed.
    void startProcessing(ImageProcessorSettings settings);
    // The status of the last startProcessing (a failed one before any run).
    const ProcessingRunStatus& lastRunStatus() const { return runStatus_; }
    LowResScaleFactor lowResScaleFactor() const;
    std::shared_ptr<Image> getOriginalImage() const;
    std::shared_ptr<const ImageDataRGBf> getOriginalThumbnail();
    std::shared_ptr<const ImageDataRGBf> getOriginalImageWithRawDevelop(bool applyRawDevelop, bool lowResolution);
    // A processor previewing layer alone (with its subtree) and one with
    // everything below it; both empty when layer is not in the stack.
    std::pair<std::shared_ptr<ImageProcessor>, std::shared_ptr<ImageProcessor>>
    getImageLayerPreviewAndBackgroundProcessors(std::shared_ptr<const BaseLayer> layer) const;
    // The part of the result to redraw after layer changed inside updateRect.
    _Rect<int> getResultImageUpdateRectForUpdateRectInLayer(std::shared_ptr<BaseLayer> layer, _Rect<int> updateRect,
                                                            _Rect<float> roi, _Size<int> size);

    // The part of the last result inside the final rectangle, with the debug text.
    std::shared_ptr<const ImageDataRGBf> getLastResult();
    std::shared_ptr<const ImageDataRGBf> getLastResultThumbnail();

private:
    void clearSelf();
    bool prepareProcessing(ImageProcessorSettings& settings);
    LayerList prepareEnabledLayersPool(_Rect<float>& roi, _Size<int>& size, bool applyCrop);
    // Renders the base image layer of each active lens correction with its
    // child layers into a small base image for the effect, and takes those
    // children out of pool.
    void prepareLensCorrectionPreviews(LayerList& pool);
    void runProcessing(ImageProcessorSettings& settings);
    // After a run that did not finish: nothing of it is reused.
    void discardRun();
    bool postProcessing(const ImageProcessorSettings& settings, _Rect<int> finalRect);
    void drawDebugText(const ImageProcessorSettings& settings, const CpuTimer& timer);
    Listener updateListener() const;

    LayerList layers_;
    std::shared_ptr<BaseLayer> showMaskLayer_;
    CropDescription crop_{};
    _Size<int> canvasSize_{0, 0};
    ImageProcessorComputeUnit computeUnit_;
    std::shared_ptr<const ImageDataRGBf> fullResult_;
    std::shared_ptr<ImageDataRGBf> fullOverlay_;
    std::shared_ptr<const ImageDataRGBf> previewResult_;
    std::shared_ptr<ImageDataRGBf> previewOverlay_;
    std::shared_ptr<const ImageDataRGBf> lastResult_;
    std::shared_ptr<const ImageDataRGBf> lastResultThumbnail_;
    ProcessingRunStatus runStatus_;
    std::shared_ptr<const ImageDataRGBf> originalThumbnail_;
    LayerList enabledLayersPool_;
    bool showHotPixels_ = false;
    bool showColdPixels_ = false;
    OverlayPixelsType overlayPixelsType_ = OverlayPixelsNone;
    int imageOrientation_ = 1;
    std::unique_ptr<IFpsCounter> fpsCounter_;
    std::unique_ptr<IDebugTextRenderer> debugTextRenderer_;  // made when debug text is first drawn
    // What a notification touches. The hook holds it weakly, so a notifier
    // on another thread running the hook while the processor is destroyed
    // reaches either a live state or nothing.
    struct UpdateState {
        std::mutex mutex;
        std::function<void()> callback;
        std::atomic<bool> clearCachePending{false};

        std::function<void()> update();
    };
    std::shared_ptr<UpdateState> updateState_;
    // Image layers hold it weakly through their Listener.
    std::shared_ptr<Listener::Provider> updateHook_;
};

}  // namespace vusk
