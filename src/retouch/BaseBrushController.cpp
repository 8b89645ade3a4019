/*
 * Turns each editing call into two operation objects, one for the main queue and one for the
 * working queue, and answers from the flag the working context holds afterwards. Controllers made
 * by copying use the same contexts and queues and are listed in a shared Link. The context
 * callbacks capture that Link rather than a controller, so rectangles go to whichever controller
 * is first in the list at that moment. The Link must therefore exist before a callback is made,
 * and a controller has to wait for the main queue before it leaves the list.
 */
#include "retouch/BaseBrushController.h"

#include <algorithm>

#include "core/Guard.h"
#include "retouch/MaskOperations.h"

namespace vusk {

BaseBrushController::BaseBrushController(_Size<int> canvasSize) {
    if (canvasSize == _Size<int>{0, 0}) {
        VUSK_GUARD("Can't create BaseBrushController with zero size!");
        // Leaves queue, both contexts and link_ empty; isRefused() and the null checks in the
        // methods below rely on this.
        return;
    }
    // Must come before mainCallback() and workingCallback(), which capture link_ by value and
    // would otherwise hold an empty pointer.
    join(std::make_shared<Link>());
    brushContext = std::make_shared<BaseBrushContext>();
    wmBrushContext = std::make_shared<BaseBrushContext>();
    brushContext->canvasSize = wmBrushContext->canvasSize = canvasSize;
    brushContext->strokeMask = std::make_shared<MaskImage>(canvasSize, 0.0f);
    brushContext->updatedInRectCallback = mainCallback();
    wmBrushContext->updatedInRectCallback = workingCallback();
    wmBrushContext->isWorkingContext = true;
    queue = std::make_shared<BrushQueue>(brushContext, false);
    wmQueue = std::make_shared<BrushQueue>(wmBrushContext, true);
}

BaseBrushController::BaseBrushController(const BaseBrushController& other)
    : brushContext(other.brushContext),
      queue(other.queue),
      wmBrushContext(other.wmBrushContext),
      wmQueue(other.wmQueue) {
    // The copy goes to the end of the list and gets callbacks only once the controllers before it
    // have left. Its disconnect state starts fresh, whatever the state of other.
    if (other.link_) join(other.link_);
}

BaseBrushController& BaseBrushController::operator=(const BaseBrushController& other) {
    // Without this test leave() would clear the link that is joined again below.
    if (this == &other) return *this;
    leave();
    brushContext = other.brushContext;
    queue = other.queue;
    wmBrushContext = other.wmBrushContext;
    wmQueue = other.wmQueue;
    // The answer of an earlier disconnect() belongs to the old group; kept, it would make the next
    // disconnect() return without leaving the new one.
    disconnected_ = wasLast_ = false;
    successor_ = nullptr;
    if (other.link_) join(other.link_);
    return *this;
}

BaseBrushController::~BaseBrushController() {
    disconnect();
    // disconnect() returns at once if a subclass destructor already called it, so this wait covers
    // work queued since then.
    if (queue) queue->wait();
}

void BaseBrushController::join(std::shared_ptr<Link> link) {
    link_ = std::move(link);
    std::lock_guard<std::mutex> lock(link_->mutex);
    // Appending keeps the list oldest first, which the callbacks rely on when they take front().
    link_->controllers.push_back(this);
}

void BaseBrushController::leave() {
    if (!link_) return;
    {
        // The lock ends before link_.reset(), which may free the Link together with this mutex.
        std::lock_guard<std::mutex> lock(link_->mutex);
        auto& c = link_->controllers;
        c.erase(std::remove(c.begin(), c.end(), this), c.end());
    }
    link_.reset();
}

bool BaseBrushController::disconnect() {
    if (disconnected_) return wasLast_;
    disconnected_ = true;
    // Waits before the mutex is taken: the worker's callback needs the same mutex, so waiting
    // while holding it could deadlock.
    if (queue) queue->wait();
    if (link_) {
        std::lock_guard<std::mutex> lock(link_->mutex);
        // Picks the first other controller: in a list A, B, C, A gets B as successor, while B and
        // C both get A.
        for (BaseBrushController* c : link_->controllers)
            if (c != this) {
                successor_ = c;
                break;
            }
    }
    // A refused controller has no link and so also counts as the last one.
    wasLast_ = successor_ == nullptr;
    leave();
    return wasLast_;
}

void BaseBrushController::rebuildWorkingContext(const ImageTransformSettings& settings,
                                                const std::function<void(BaseBrushContext&)>& prepare) {
    // Suspended, the main context is not between two halves of an operation
    // while it is copied and its pending list read.
    queue->setSuspended(true);
    try {
        std::shared_ptr<BaseBrushContext> fresh = brushContext->createPreviewContext(settings);
        // The fresh context was copied from the main one together with its callback; unless
        // replaced, the replay would report to updatedInRect().
        fresh->updatedInRectCallback = wmBrushContext->updatedInRectCallback;
        if (prepare) prepare(*fresh);
        // Comes after the steps that build the context, so a throw from one of them leaves the old
        // working pair in place. The replay below needs wmQueue to be the new queue already.
        replaceWorkingPair(fresh, std::make_shared<BrushQueue>(fresh, true));
        for (auto& operation : queue->getOperations()) wmQueue->pushOperation(operation);
    } catch (...) {
        // Without this the main queue would stay suspended after an exception.
        queue->setSuspended(false);
        throw;
    }
    queue->setSuspended(false);
}

void BaseBrushController::replaceWorkingPair(std::shared_ptr<BaseBrushContext> context,
                                             std::shared_ptr<BrushQueue> workingQueue) {
    // Set here as well as in the loop, for a controller without a link.
    wmBrushContext = context;
    wmQueue = workingQueue;
    if (!link_) return;
    std::lock_guard<std::mutex> lock(link_->mutex);
    for (BaseBrushController* c : link_->controllers) {
        c->wmBrushContext = context;
        c->wmQueue = workingQueue;
    }
}

std::function<void(_Rect<int>)> BaseBrushController::mainCallback() const {
    return [link = link_](_Rect<int> r) {
        // Held during the call, so a controller cannot leave the list while its updatedInRect()
        // runs. An override must not call anything that locks the link, such as
        // replaceWorkingPair().
        std::lock_guard<std::mutex> lock(link->mutex);
        if (!link->controllers.empty()) link->controllers.front()->updatedInRect(r);
    };
}

std::function<void(_Rect<int>)> BaseBrushController::workingCallback() const {
    // Runs on the host's thread, the only one that changes the link.
    return [link = link_](_Rect<int> r) {
        if (!link->controllers.empty()) link->controllers.front()->wmUpdatedInRect(r);
    };
}

void BaseBrushController::pushToBoth(const std::shared_ptr<BaseBrushOperation>& main,
                                     const std::shared_ptr<BaseBrushOperation>& working) {
    // Nothing is pushed on a refused controller, and workingResult() then gives false because
    // there is no working context.
    if (isRefused()) return;
    queue->pushOperation(main);
    wmQueue->pushOperation(working);
}

bool BaseBrushController::workingResult() const { return wmBrushContext && wmBrushContext->lastOperationSucceeded; }

bool BaseBrushController::startStroke() {
    pushToBoth(std::make_shared<StartStrokeOperation>(), std::make_shared<StartStrokeOperation>());
    return workingResult();
}

bool BaseBrushController::finishStroke() {
    // The factory is called once for each queue, so an override should return a new object each
    // time.
    pushToBoth(createFinishStrokeOperation(), createFinishStrokeOperation());
    return workingResult();
}

bool BaseBrushController::cancelStroke() {
    pushToBoth(std::make_shared<CancelStrokeOperation>(), std::make_shared<CancelStrokeOperation>());
    return workingResult();
}

bool BaseBrushController::stroke(_Point<float> point, BrushSetting setting) {
    pushToBoth(createStrokeOperation(point, setting), createStrokeOperation(point, setting));
    return workingResult();
}

bool BaseBrushController::stroke(const std::vector<_Point<float>>& points, BrushSetting setting) {
    bool result = false;
    // A false answer does not stop the loop: answers of true, false, true push all three points
    // and return true.
    for (const _Point<float>& p : points) result = stroke(p, setting);
    return result;
}

std::shared_ptr<BaseBrushOperation> BaseBrushController::createStrokeOperation(_Point<float> point,
                                                                               BrushSetting setting) {
    return std::make_shared<StrokeOperation>(setting, point);
}

std::shared_ptr<BaseBrushOperation> BaseBrushController::createFinishStrokeOperation() {
    return std::make_shared<FinishStrokeOperation>();
}

void BaseBrushController::updatedInRect(_Rect<int>) {}

void BaseBrushController::wmUpdatedInRect(_Rect<int>) {}

void BaseBrushController::waitMask() {
    if (queue) queue->wait();
}

bool BaseBrushController::isProcessingMask() { return queue && queue->getOperationsCount() != 0; }

void BaseBrushController::setMaskProcessingSuspended(bool suspended) {
    if (queue) queue->setSuspended(suspended);
}

bool BaseBrushController::isMaskProcessingSuspended() { return queue && queue->isSuspended(); }

_Size<int> BaseBrushController::getCanvasSize() const {
    // Copying and converting a context leave canvasSize alone, so this stays the full canvas size,
    // not the preview's.
    return wmBrushContext ? wmBrushContext->canvasSize : _Size<int>{};
}

BrushMode BaseBrushController::getBrushMode() const { return wmBrushContext ? wmBrushContext->brushMode : Paint; }

void BaseBrushController::setBrushMode(BrushMode mode) {
    // Queued rather than written to the field, so strokes already pending on the main queue still
    // run with the old mode.
    pushToBoth(std::make_shared<SetBrushModeOperation>(mode), std::make_shared<SetBrushModeOperation>(mode));
}

bool BaseBrushController::isStrokeInProgress() const { return wmBrushContext && wmBrushContext->strokeInProgress; }

}  // namespace vusk
