// The base of the brush tools the host drives with pointer input. It owns a
// full-resolution main context on an asynchronous queue and a working context
// (the view's resolution and crop) on a synchronous one; every editing call
// makes the same operation twice and pushes one to each, so both contexts go
// through the same sequence. The working queue runs at once and its result
// flag is the call's answer; the main queue follows on its worker.
//
// Changed rectangles reach the controller through updatedInRect (on the main
// queue's worker) and wmUpdatedInRect (on the calling thread). Copies share
// the contexts, the queues and one link through which the contexts' callbacks
// reach the oldest live controller of the group, so a callback never reaches
// a destroyed controller. Every subclass calls disconnect() first in its
// destructor: the worker's call into updatedInRect must not meet the object
// while its destructors change its class.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "retouch/BrushContext.h"
#include "retouch/BrushQueue.h"

namespace vusk {

class BaseBrushController {
public:
    // A zero size is refused with a message; such a controller may only be destroyed.
    explicit BaseBrushController(_Size<int> canvasSize);
    // Shares contexts and queues with other.
    BaseBrushController(const BaseBrushController& other);
    BaseBrushController& operator=(const BaseBrushController& other);
    virtual ~BaseBrushController();

    virtual bool startStroke();
    virtual bool finishStroke();
    virtual bool cancelStroke();
    virtual bool stroke(_Point<float> point, BrushSetting setting);
    // False for no points; otherwise the answer for the last point.
    virtual bool stroke(const std::vector<_Point<float>>& points, BrushSetting setting);
    virtual std::shared_ptr<BaseBrushOperation> createStrokeOperation(_Point<float> point, BrushSetting setting);
    virtual std::shared_ptr<BaseBrushOperation> createFinishStrokeOperation();
    virtual void updatedInRect(_Rect<int> rect);
    virtual void wmUpdatedInRect(_Rect<int> rect);
    virtual void waitMask();
    // Waits for the operation being run, then tells whether any are pending.
    virtual bool isProcessingMask();
    virtual void setMaskProcessingSuspended(bool suspended);
    virtual bool isMaskProcessingSuspended();

    _Size<int> getCanvasSize() const;
    BrushMode getBrushMode() const;
    // Refused by both contexts during a stroke.
    void setBrushMode(BrushMode mode);
    bool isStrokeInProgress() const;
    std::shared_ptr<BrushQueue> getQueue() { return queue; }

protected:
    // Waits for the main queue and takes this controller off the link, so no
    // callback reaches it any more. True when no other controller shares the
    // state (the caller then tears it down). Repeated calls return the first answer.
    bool disconnect();
    // The same operation pushed to the main queue, then to the working queue.
    void pushToBoth(const std::shared_ptr<BaseBrushOperation>& main,
                    const std::shared_ptr<BaseBrushOperation>& working);
    // lastOperationSucceeded of the working context.
    bool workingResult() const;
    // Callbacks for contexts made later, routed like the constructor's.
    std::function<void(_Rect<int>)> mainCallback() const;
    std::function<void(_Rect<int>)> workingCallback() const;
    // A new working context made from the main one for settings, with the
    // main queue's pending operations replayed on it, so it shows everything
    // the main context will. prepare sees it before the replay.
    void rebuildWorkingContext(const ImageTransformSettings& settings,
                               const std::function<void(BaseBrushContext&)>& prepare = {});
    // Makes context and its queue the working pair of this controller and of
    // every copy, which share the state.
    void replaceWorkingPair(std::shared_ptr<BaseBrushContext> context, std::shared_ptr<BrushQueue> workingQueue);
    // The controller that took over the shared state when this one
    // disconnected, or null when this was the last one.
    BaseBrushController* successor() const { return successor_; }
    bool isRefused() const { return !queue; }

    std::shared_ptr<BaseBrushContext> brushContext;
    std::shared_ptr<BrushQueue> queue;
    std::shared_ptr<BaseBrushContext> wmBrushContext;
    std::shared_ptr<BrushQueue> wmQueue;

private:
    // The live controllers sharing one state, oldest first. The worker reads
    // it under the lock; the host changes it under the lock and reads it on
    // its own thread.
    struct Link {
        std::mutex mutex;
        std::vector<BaseBrushController*> controllers;
    };
    void join(std::shared_ptr<Link> link);
    void leave();

    std::shared_ptr<Link> link_;
    bool disconnected_ = false;
    bool wasLast_ = false;
    BaseBrushController* successor_ = nullptr;
};

}  // namespace vusk
