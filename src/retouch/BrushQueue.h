// The operation queue of a brush context. Every edit of a brush mask or of a
// clone-and-stamp result is an immutable operation object; a queue owns one
// context and applies its operations to it in order. A synchronous queue runs
// each operation on the pushing thread. An asynchronous queue appends it to a
// list that one detached worker empties: the worker is started by the first
// push to an idle queue and ends as soon as the list is empty, so an idle
// queue has no thread.
//
// Locks, always taken in this order: the worker takes worker-alive, then the
// execution gate, then the list lock; suspension takes the suspend-count lock,
// then the gate; cancel and the destructor take the cancel lock, then
// worker-alive (through wait), and the destructor takes the suspend-count lock
// in between; a push takes only the list lock. The gate may be released by
// another thread than the one that took it, since a suspension may be ended
// anywhere. A caller holding a suspension must resume before it waits or
// cancels while a worker is alive; the destructor ends a suspension still held
// (with a guard message) rather than wait for ever.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace vusk {

class BaseBrushContext;

class BaseBrushOperation {
public:
    virtual ~BaseBrushOperation() = default;
    // Sets the context's lastOperationSucceeded; operations call it before
    // their own work and clear the flag where they refuse.
    virtual void execute(std::shared_ptr<BaseBrushContext> context);
    // The result does not depend on anything queued before this operation.
    virtual bool isOverriding() const { return false; }
    // May be dropped when a later overriding operation follows.
    virtual bool isSkippable() const { return false; }
};

class BrushQueue {
public:
    // No context; nothing is ever pushed to it.
    BrushQueue();
    BrushQueue(std::shared_ptr<BaseBrushContext> context, bool synchronous);
    // Ends a suspension still held, waits for the worker, then drops the
    // pending operations unrun.
    ~BrushQueue();
    BrushQueue(const BrushQueue&) = delete;
    BrushQueue& operator=(const BrushQueue&) = delete;

    // Synchronous: runs the operation now (its exception reaches the caller).
    // Asynchronous: queues it and makes sure a worker will run it.
    void pushOperation(std::shared_ptr<BaseBrushOperation> operation);
    // Returns once no worker of the queue is alive.
    void wait();
    // Counted: the worker is held between two operations from the first
    // suspension to the last resume; a resume without a suspension does nothing.
    void setSuspended(bool suspended);
    bool isSuspended();
    // Pending operations (not the one being run), read while suspended, so
    // both first wait for the running operation.
    unsigned long long getOperationsCount();
    std::vector<std::shared_ptr<BaseBrushOperation>> getOperations();
    std::shared_ptr<BaseBrushContext> getContext() const { return context_; }
    // A queue on a deep copy of the context with the same pending operations
    // (shared objects) and the same kind.
    std::shared_ptr<BrushQueue> copy();
    // Drops the pending operations and waits for the worker to end.
    void cancel();
    // A cancel (or the destructor's) has been registered and waits for the
    // worker: no operation the worker has yet to take up will run.
    bool isCancelPending() const { return cancelRequests_.load() > 0; }

private:
    // A binary semaphore: taken by the worker per operation and by suspension.
    class Gate {
    public:
        void acquire();
        void release();

    private:
        std::mutex mutex_;
        std::condition_variable released_;
        bool held_ = false;
    };

    void threadFunction();

    std::shared_ptr<BaseBrushContext> context_;
    std::deque<std::shared_ptr<BaseBrushOperation>> operations_;
    bool synchronous_ = false;
    bool running_ = false;
    int suspendCount_ = 0;
    std::mutex listMutex_;
    std::mutex aliveMutex_;
    Gate gate_;
    std::mutex cancelMutex_;
    std::mutex suspendMutex_;
    // Cancels in progress. The worker reads it under the list lock: a failed
    // try_lock of the cancel lock may be spurious and would drop the user's edits.
    std::atomic<int> cancelRequests_{0};
};

}  // namespace vusk
