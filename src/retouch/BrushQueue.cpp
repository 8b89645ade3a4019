/*
 * Runs operations on the pushing thread or on a detached worker that takes the gate around each
 * one, so whoever else holds the gate stops it between two operations. Push, worker and wait agree
 * through running_, which is guarded by the list lock: it is set before the thread starts and
 * cleared in the same locked step that finds the list empty, so no push is missed by an ending
 * worker. Snapshots and copies suspend the queue first, while cancel and the destructor raise
 * cancelRequests_ and then wait.
 */
#include "retouch/BrushQueue.h"

#include <exception>
#include <system_error>
#include <thread>

#include "core/Guard.h"
#include "frame/Log.h"
#include "retouch/BrushContext.h"

namespace vusk {

void BaseBrushOperation::execute(std::shared_ptr<BaseBrushContext> context) {
    if (context) context->lastOperationSucceeded = true;
}

void BrushQueue::Gate::acquire() {
    std::unique_lock<std::mutex> lock(mutex_);
    // The condition is checked again after every wake-up, since a condition variable may wake
    // without a release.
    released_.wait(lock, [this] { return !held_; });
    held_ = true;
}

void BrushQueue::Gate::release() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        held_ = false;
    }
    released_.notify_one();
}

BrushQueue::BrushQueue() = default;

BrushQueue::BrushQueue(std::shared_ptr<BaseBrushContext> context, bool synchronous)
    : context_(std::move(context)), synchronous_(synchronous) {}

BrushQueue::~BrushQueue() {
    {
        // A pending cancel: the worker drops what is left and ends.
        std::lock_guard<std::mutex> cancelLock(cancelMutex_);
        ++cancelRequests_;
        // A suspension still held would keep the worker at the gate for ever;
        // it is ended here, after the cancel is pending, so nothing more runs.
        {
            std::lock_guard<std::mutex> lock(suspendMutex_);
            if (suspendCount_ > 0) {
                VUSK_GUARD("the queue is destroyed while suspended; resuming it");
                // One release is enough whatever the count was, because only the first suspension
                // took the gate.
                suspendCount_ = 0;
                gate_.release();
            }
        }
        wait();
        --cancelRequests_;
    }
    operations_.clear();
    context_.reset();
}

void BrushQueue::pushOperation(std::shared_ptr<BaseBrushOperation> operation) {
    if (!operation) return;
    if (synchronous_) {
        operation->execute(context_);
        return;
    }
    std::lock_guard<std::mutex> list(listMutex_);
    operations_.push_back(std::move(operation));
    // A live worker has to take the list lock before it can end, so it will find the operation
    // just added.
    if (running_) return;
    running_ = true;
    try {
        // The detached thread uses this object through a plain pointer, so the destructor has to
        // wait for it before any member goes away.
        std::thread(&BrushQueue::threadFunction, this).detach();
    } catch (...) {
        // Otherwise wait, cancel and the destructor would wait for a worker
        // that never existed.
        running_ = false;
        throw;
    }
}

void BrushQueue::threadFunction() {
    // Held for the worker's whole life, so wait can block on it. A push just after running_ is
    // cleared may start a second worker, which stays here until the first has gone.
    std::lock_guard<std::mutex> alive(aliveMutex_);
    for (;;) {
        // Taken before an operation leaves the list, so during a suspension each operation has
        // either finished or is still listed.
        gate_.acquire();
        std::shared_ptr<BaseBrushOperation> first, last;
        std::size_t remaining = 0;
        {
            std::lock_guard<std::mutex> list(listMutex_);
            if (cancelRequests_.load() > 0) operations_.clear();
            if (operations_.empty()) {
                running_ = false;
                gate_.release();
                return;
            }
            first = operations_.front();
            last = operations_.back();
            operations_.pop_front();
            remaining = operations_.size();
        }
        // Only the operation directly in front of the last overriding one is kept.
        const bool skip = remaining >= 2 && last->isOverriding() && first->isSkippable();
        if (!skip) {
            // An exception leaving a thread function would end the program. Caught here, it costs
            // one operation, and the gate is still released.
            try {
                first->execute(context_);
            } catch (const std::exception& e) {
                LogError("A brush operation failed on the queue's worker: %s", e.what());
            } catch (...) {
                LogError("A brush operation failed on the queue's worker");
            }
        }
        gate_.release();
    }
}

void BrushQueue::wait() {
    if (synchronous_) return;
    for (;;) {
        { std::lock_guard<std::mutex> alive(aliveMutex_); }
        {
            std::lock_guard<std::mutex> list(listMutex_);
            if (!running_) return;
        }
        // A worker started but not yet holding the alive lock: let it get there.
        std::this_thread::yield();
    }
}

void BrushQueue::setSuspended(bool suspended) {
    std::lock_guard<std::mutex> lock(suspendMutex_);
    if (suspended) {
        // Blocks until the running operation has finished. An operation must not start a
        // suspension of its own queue from the worker, as it would wait for the gate its own
        // thread holds.
        if (suspendCount_ == 0) gate_.acquire();
        ++suspendCount_;
    } else if (suspendCount_ > 0 && --suspendCount_ == 0) {
        gate_.release();
    }
}

bool BrushQueue::isSuspended() {
    std::lock_guard<std::mutex> lock(suspendMutex_);
    return suspendCount_ > 0;
}

unsigned long long BrushQueue::getOperationsCount() {
    setSuspended(true);
    unsigned long long count = 0;
    {
        std::lock_guard<std::mutex> list(listMutex_);
        count = operations_.size();
    }
    setSuspended(false);
    return count;
}

std::vector<std::shared_ptr<BaseBrushOperation>> BrushQueue::getOperations() {
    setSuspended(true);
    std::vector<std::shared_ptr<BaseBrushOperation>> pending;
    {
        std::lock_guard<std::mutex> list(listMutex_);
        pending.assign(operations_.begin(), operations_.end());
    }
    setSuspended(false);
    return pending;
}

std::shared_ptr<BrushQueue> BrushQueue::copy() {
    setSuspended(true);
    std::shared_ptr<BrushQueue> result;
    try {
        // Copied under the suspension, so each operation is either already in the copied context
        // or in the copied list, not in both.
        result = std::make_shared<BrushQueue>(context_ ? context_->deepCopy() : nullptr, synchronous_);
        std::vector<std::shared_ptr<BaseBrushOperation>> pending;
        {
            std::lock_guard<std::mutex> list(listMutex_);
            pending.assign(operations_.begin(), operations_.end());
        }
        // A copy that is not synchronous starts its own worker at the first push, so both queues
        // may run the same object at the same time.
        for (auto& operation : pending) result->pushOperation(operation);
    } catch (...) {
        setSuspended(false);
        throw;
    }
    setSuspended(false);
    return result;
}

void BrushQueue::cancel() {
    std::lock_guard<std::mutex> cancelLock(cancelMutex_);
    ++cancelRequests_;
    // The count stays raised until the worker has ended, so operations pushed meanwhile to that
    // worker are dropped too.
    wait();
    --cancelRequests_;
}

}  // namespace vusk
