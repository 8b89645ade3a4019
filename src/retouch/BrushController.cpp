/*
 * Turns each painting call into operations pushed to two queues. The working queue is built
 * synchronous, so an edit is in the working mask when the push returns, while the main queue's
 * worker catches up on the layer's mask. Most edits go through beginChangeMask first, which brings
 * the working context in line with the mask unit's settings before the edit reaches it. Previews
 * replay the main queue's pending operations on a temporary context. Both queues need matching
 * edits, or the two masks drift apart.
 */
#include "retouch/BrushController.h"

#include <algorithm>

#include "core/Guard.h"
#include "processing/BaseLayer.h"
#include "retouch/GradientOperations.h"

namespace vusk {

// The preview context is made from what the worker has finished, and the copied list holds what it
// has not started. Together they give the mask as it will be once the queue has drained, without
// waiting for that.
std::shared_ptr<MaskImage> replayQueueForTransform(std::shared_ptr<BrushQueue> queue, ImageTransformSettings settings) {
    if (!queue || !queue->getContext()) return nullptr;
    // One suspension over the three reads: no operation runs between them.
    queue->setSuspended(true);
    std::vector<std::shared_ptr<BaseBrushOperation>> pending;
    std::shared_ptr<BaseBrushContext> preview;
    try {
        // getOperations suspends and resumes the queue itself. Suspensions are counted, so its
        // resume does not let the worker go on before the preview context has been made.
        pending = queue->getOperations();
        preview = queue->getContext()->createPreviewContext(settings);
    } catch (...) {
        // Without this resume the worker would stay held at the gate and a later wait on the queue
        // would not return.
        queue->setSuspended(false);
        throw;
    }
    queue->setSuspended(false);
    // Changes of a temporary preview are nobody's update.
    preview->updatedInRectCallback = nullptr;
    if (!pending.empty()) {
        // Synchronous, so the mask is finished when the loop ends. The main queue runs the same
        // operation objects again later on its own context, so executing one must not change it.
        BrushQueue replay(preview, true);
        for (auto& operation : pending) replay.pushOperation(operation);
    }
    return preview->mask;
}

namespace {

// The queue a copy of the layer keeps: it replays what is still pending for
// the copy's products and has no working mask or thumbnail to fill.
class QueuedPainting final : public LayerMaskController {
public:
    explicit QueuedPainting(std::shared_ptr<BrushQueue> queue) : queue_(std::move(queue)) {}

    // A copy of a copy shares the same queue, so each sees the same pending operations.
    std::shared_ptr<LayerMaskController> queuedPainting() override { return std::make_shared<QueuedPainting>(queue_); }
    void shouldCreateWorkingMask() override {}
    void shouldCreateMaskThumbnail() override {}
    std::shared_ptr<MaskImage> getMaskPreviewForTransformSettings(ImageTransformSettings settings) override {
        return replayQueueForTransform(queue_, settings);
    }

private:
    // Shared ownership keeps the queue, its context and its pending operations alive for as long
    // as a copy may ask for a preview.
    std::shared_ptr<BrushQueue> queue_;
};

// A changed rectangle of the working mask, as the layer's products see it.
void markWorkingChange(MaskComputeUnit& unit, BaseLayer* layer, _Rect<int> rect) {
    // Dropped rather than patched: shouldCreateMaskThumbnail builds a thumbnail only while the
    // unit has none.
    unit.setThumbnail(nullptr);
    unit.addUpdatedRect(rect);
    if (layer) layer->setNeedReblend(true);
}

}  // namespace

BrushController::BrushController(std::shared_ptr<BaseLayer> layer, _Size<int> canvasSize, bool cropAware_)
    : BaseBrushController(canvasSize), cropAware(cropAware_) {
    if (!layer) {
        VUSK_GUARD("Can't create BrushController with layer equals null!");
        queue.reset();
        return;
    }
    if (canvasSize == _Size<int>{0, 0}) {
        VUSK_GUARD("Can't create BrushController with zero size!");
        return;
    }
    // The contexts are replaced by BrushContext objects, which have the layer and mask status
    // fields set below. This has to come before the queues are made, since each queue keeps the
    // context it is given.
    auto main = std::make_shared<BrushContext>(*brushContext);
    auto working = std::make_shared<BrushContext>(*wmBrushContext);
    brushContext = main;
    wmBrushContext = working;
    queue = std::make_shared<BrushQueue>(brushContext, false);
    wmQueue = std::make_shared<BrushQueue>(wmBrushContext, true);
    if (!layer->hasMask()) {
        layer->createMaskWithSize(canvasSize, 0.0f);
        // Both contexts get the flags because operations see only the context of the queue they
        // run on.
        main->useMaskPending = working->useMaskPending = true;
        layer->setUseMask(false);
        main->maskWasClear = working->maskWasClear = true;
    }
    // The layer is held by the working context alone. wmUpdatedInRect, createWorkingMask and the
    // destructor all fetch it from there.
    working->layer = layer;
    maskUnit = layer->maskComputeUnit();
    main->mask = maskUnit->getImage();
    // A separate copy of the pixels: strokes compose from baseMask into mask, and a cancelled
    // stroke is restored from it, so the two must not share an image.
    main->baseMask = std::make_shared<MaskImage>(*main->mask);
    // The layer gets a plain pointer to this object, which is why the destructor has to replace or
    // clear it.
    layer->setBrushController(this);
}

BrushController::~BrushController() {
    // Has to come first: with a null layer the constructor has reset the queue, and the push below
    // would go through a null pointer.
    if (isRefused()) return;
    BrushContext* working = getWmBrushContext();
    std::shared_ptr<BaseLayer> layer = working ? working->layer : nullptr;
    if (!disconnect()) {
        // A copy goes on editing: the layer points to it from now on.
        if (layer && layer->brushController() == this)
            layer->setBrushController(dynamic_cast<BrushController*>(successor()));
        return;
    }
    queue->pushOperation(std::make_shared<ApplyFeatherAndDensityOperation>());
    // The worker may still be editing the layer's mask. It has to end before the pending flag
    // decides whether that mask is removed.
    queue->wait();
    if (layer) {
        if (layer->brushController() == this) layer->setBrushController(nullptr);
        if (getWmBrushContext()->useMaskPending) {
            layer->removeMask();
            layer->setUseMask(true);
        }
    }
    maskUnit.reset();
}

BrushContext* BrushController::getBrushContext() const { return dynamic_cast<BrushContext*>(brushContext.get()); }

BrushContext* BrushController::getWmBrushContext() const { return dynamic_cast<BrushContext*>(wmBrushContext.get()); }

bool BrushController::convertsCrop() const {
    return cropAware && maskUnit && carriesCrop(maskUnit->transformSettings());
}

// Needs a mask unit, which callers ensure by asking convertsCrop first. The point is scaled to
// pixels of the crop rectangle, then taken back through the inverted crop transform. With a 400 x
// 200 crop, (0.5, 0.25) becomes (200, 50) before the inversion. The rectangle's x and y are not
// added here.
_Point<float> BrushController::cropViewToCanvas(_Point<float> p) const {
    const CropDescription crop = maskUnit->transformSettings().crop;
    AffineTransform toCanvas = crop.getAffineTransform();
    toCanvas.invert();
    const _Rect<int> r = crop.getCropRect();
    return toCanvas.transformPoint({p.x * static_cast<float>(r.width), p.y * static_cast<float>(r.height)});
}

bool BrushController::startStroke() {
    if (isRefused()) return false;
    // Comes before the stroke begins, so that the working context already matches the unit's
    // settings when the first dab lands.
    beginChangeMask();
    if (!BaseBrushController::startStroke()) return false;
    // Only the working mask is edited with feather and density shown on it. The main mask gets
    // them from this class in the destructor, so it has nothing to take off.
    wmQueue->pushOperation(std::make_shared<UnapplyFeatherAndDensityOperation>());
    return true;
}

bool BrushController::finishStroke() {
    if (!BaseBrushController::finishStroke()) return false;
    // The status is changed through the queues and not directly, so on the main queue it takes
    // effect after the stroke operations still pending.
    wmQueue->pushOperation(std::make_shared<ChangeMaskWasClearStatusOperation>(false));
    queue->pushOperation(std::make_shared<ChangeMaskWasClearStatusOperation>(false));
    return true;
}

bool BrushController::cancelStroke() {
    if (!BaseBrushController::cancelStroke()) return false;
    wmQueue->pushOperation(std::make_shared<BrushCancelStrokeOperation>());
    queue->pushOperation(std::make_shared<BrushCancelStrokeOperation>());
    return true;
}

bool BrushController::stroke(_Point<float> point, BrushSetting setting) {
    if (isRefused()) return false;
    if (convertsCrop()) {
        const _Rect<int> crop = maskUnit->transformSettings().crop.getCropRect();
        const _Size<int> c = getCanvasSize();
        const _Point<float> q = cropViewToCanvas(point);
        point = {q.x / static_cast<float>(c.width), q.y / static_cast<float>(c.height)};
        // The size is a fraction of the shorter side, so it is rescaled from the crop's to the
        // canvas's. With a 400 x 200 crop on a 1000 x 800 canvas, 0.5 becomes 0.5 * 200 / 800 =
        // 0.125, which is 100 pixels either way.
        setting.size = setting.size * static_cast<float>(std::min(crop.width, crop.height)) /
                       static_cast<float>(std::min(c.width, c.height));
    }
    // Queued ahead of whatever the base class does with the point.
    prepareStroke();
    return BaseBrushController::stroke(point, setting);
}

bool BrushController::stroke(const std::vector<_Point<float>>& points, BrushSetting setting) {
    if (isRefused()) return false;
    prepareStroke();
    return BaseBrushController::stroke(points, setting);
}

// Does nothing: the unit's updated rectangles come from the working mask, through wmUpdatedInRect
// and createWorkingMask.
void BrushController::updatedInRect(_Rect<int>) {}

void BrushController::wmUpdatedInRect(_Rect<int> rect) {
    BrushContext* working = getWmBrushContext();
    if (maskUnit) markWorkingChange(*maskUnit, working ? working->layer.get() : nullptr, rect);
}

// Does nothing outside a stroke. The working queue gets one operation more, because feather and
// density may have been put back on its mask since the stroke started, for example by
// forceDensityFeatherApplying.
void BrushController::prepareStroke() {
    if (!isStrokeInProgress()) return;
    wmQueue->pushOperation(std::make_shared<UnapplyFeatherAndDensityOperation>());
    wmQueue->pushOperation(std::make_shared<BrushPrepareStrokeOperation>());
    queue->pushOperation(std::make_shared<BrushPrepareStrokeOperation>());
}

// The begin operations are pushed before the rebuild. A rebuilt working context therefore takes
// the main queue's one into account, whether it has already run or is replayed as pending.
void BrushController::beginChangeMask() {
    queue->pushOperation(std::make_shared<BrushBeginChangeMaskOperation>());
    wmQueue->pushOperation(std::make_shared<BrushBeginChangeMaskOperation>());
    createWorkingMask();
}

bool BrushController::createWorkingMask() {
    if (isRefused() || !maskUnit) return false;
    const ImageTransformSettings s = maskUnit->transformSettings();
    if (s == wmBrushContext->transformSettings && maskUnit->hasFullResult()) return false;
    // Taken before the rebuild and handed to the fresh context. Without it, later changes of the
    // working mask would no longer mark the layer for reblending.
    const std::shared_ptr<BaseLayer> layer = getWmBrushContext()->layer;
    rebuildWorkingContext(s, [&](BaseBrushContext& fresh) {
        if (auto* brush = dynamic_cast<BrushContext*>(&fresh)) brush->layer = layer;
    });
    maskUnit->setFullResult(wmBrushContext->mask);
    // After a rebuild any pixel may differ, so the whole mask is reported as changed.
    if (wmBrushContext->mask) maskUnit->addUpdatedRect(wmBrushContext->mask->rect());
    return true;
}

std::shared_ptr<LayerMaskController> BrushController::queuedPainting() {
    const std::shared_ptr<BrushQueue> painting = getQueue();
    return painting ? std::make_shared<QueuedPainting>(painting) : nullptr;
}

void BrushController::shouldCreateWorkingMask() {
    // The rebuilt mask comes from the main queue, where feather and density are not yet applied,
    // so they are added here. Without a rebuild the mask is left as it is.
    if (createWorkingMask()) wmQueue->pushOperation(std::make_shared<ApplyFeatherAndDensityOperation>());
}

// Returns early when a thumbnail exists, so a caller that wants a new one has to drop the old one
// first, as setMaskSetting does.
void BrushController::shouldCreateMaskThumbnail() {
    if (isRefused() || !maskUnit || maskUnit->hasThumbnail()) return;
    ImageTransformSettings t = maskUnit->transformSettings();
    // Region and output size are replaced to show the whole canvas at thumbnail size. The other
    // settings, the crop among them, stay.
    t.regionRect = maskUnit->canvasRect();
    t.outputSize = maskUnit->thumbnailSize();
    maskUnit->setThumbnail(getMaskPreviewForTransformSettings(t));
}

std::shared_ptr<MaskImage> BrushController::getMaskPreviewForTransformSettings(ImageTransformSettings settings) {
    if (isRefused()) return nullptr;
    std::shared_ptr<MaskImage> m = replayQueueForTransform(queue, settings);
    if (!m) return nullptr;
    BrushContext preview;
    // Read from the working context, whose synchronous queue has already taken in the latest
    // setting, while the main queue may still have it pending.
    preview.density = getWmBrushContext()->density;
    preview.feather = getWmBrushContext()->feather;
    preview.isWorkingContext = true;
    preview.transformSettings = settings;
    preview.mask = m;
    // The temporary context shares the image m, so the result relies on the operation editing the
    // pixels in place.
    ApplyFeatherAndDensityOperation().apply(&preview);
    return m;
}

void BrushController::setFill() {
    if (isRefused()) return;
    // A stroke recomputes its pixels from baseMask and its own coverage, so a fill in the middle
    // of one would be mixed up with it. invert and clear refuse for the same reason.
    if (isStrokeInProgress()) {
        VUSK_GUARD("Can't fill while stoke is beeing processed!");
        return;
    }
    beginChangeMask();
    pushToBoth(std::make_shared<FillOperation>(), std::make_shared<FillOperation>());
}

void BrushController::invert() {
    if (isRefused()) return;
    if (isStrokeInProgress()) {
        VUSK_GUARD("Can't invert while stoke is beeing processed!");
        return;
    }
    beginChangeMask();
    wmQueue->pushOperation(std::make_shared<BrushInvertOperation>());
    queue->pushOperation(std::make_shared<BrushInvertOperation>());
}

void BrushController::clear() {
    if (isRefused()) return;
    if (isStrokeInProgress()) {
        VUSK_GUARD("Can't clear while stoke is beeing processed!");
        return;
    }
    beginChangeMask();
    pushToBoth(std::make_shared<ClearOperation>(), std::make_shared<ClearOperation>());
}

void BrushController::appendRadialGradient(_Point<float> centre, float angle, float innerRadius, float outerRadius,
                                           float aspect, bool invert, bool previewOnly) {
    if (isRefused()) return;
    if (convertsCrop()) {
        const ImageTransformSettings s = maskUnit->transformSettings();
        const _Rect<int> crop = s.crop.getCropRect();
        const float sw = static_cast<float>(s.canvasSize.width), sh = static_cast<float>(s.canvasSize.height);
        const _Point<float> q = cropViewToCanvas(centre);
        centre = {q.x / sw, q.y / sh};
        // Radii are rescaled by the shorter sides. For a 400 x 200 crop on a 1000 x 800 canvas the
        // scale is 0.25, so a radius of 0.4 becomes 0.1, 80 pixels in both.
        const float scale = static_cast<float>(std::min(crop.width, crop.height)) / std::min(sw, sh);
        innerRadius *= scale;
        outerRadius *= scale;
        angle = s.crop.getRotation() + angle;
    }
    // Built after the conversion, so both queues get equal values, each in an object of its own.
    auto make = [&] {
        return std::make_shared<AppendRadialGradientOperation>(centre, angle, innerRadius, outerRadius, aspect, invert);
    };
    wmQueue->pushOperation(make());
    if (!previewOnly) queue->pushOperation(make());
}

void BrushController::appendGradient(float halfWidth, _Point<float> point, float angle, bool previewOnly, bool invert) {
    if (isRefused()) return;
    if (convertsCrop()) {
        const ImageTransformSettings s = maskUnit->transformSettings();
        const _Rect<int> crop = s.crop.getCropRect();
        const float sw = static_cast<float>(s.canvasSize.width), sh = static_cast<float>(s.canvasSize.height);
        const _Point<float> q = cropViewToCanvas(point);
        point = {q.x / sw, q.y / sh};
        // The half width is rescaled by the heights alone: with a crop 200 high on a canvas 800
        // high, 0.4 becomes 0.1.
        halfWidth = halfWidth * static_cast<float>(crop.height) / sh;
        angle = angle - s.crop.getRotation();
    }
    auto make = [&] { return std::make_shared<AppendGradientOperation>(halfWidth, point, angle, invert); };
    wmQueue->pushOperation(make());
    if (!previewOnly) queue->pushOperation(make());
}

void BrushController::setMaskSetting(MaskSetting setting) {
    if (isRefused()) return;
    beginChangeMask();
    // The main queue only records the setting. Its mask keeps the unfeathered values, so the
    // setting can be changed again without loss.
    queue->pushOperation(std::make_shared<SetMaskSettingOperation>(setting));
    // The order matters: the old feather and density come off before the new values replace them,
    // and only then are the new ones applied.
    wmQueue->pushOperation(std::make_shared<UnapplyFeatherAndDensityOperation>());
    wmQueue->pushOperation(std::make_shared<SetMaskSettingOperation>(setting));
    wmQueue->pushOperation(std::make_shared<ApplyFeatherAndDensityOperation>());
    // Dropped first, since shouldCreateMaskThumbnail keeps an existing one. The preview it builds
    // already uses the new setting.
    if (maskUnit) maskUnit->setThumbnail(nullptr);
    shouldCreateMaskThumbnail();
}

void BrushController::forceDensityFeatherApplying() {
    if (isRefused()) return;
    wmQueue->pushOperation(std::make_shared<ApplyFeatherAndDensityOperation>());
}

}  // namespace vusk
