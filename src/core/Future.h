// Results that a background task computes: holders ask whether one is coming
// (`valid`) and wait for it (`get`), and never see the task itself.
#pragma once

#include <future>
#include <memory>
#include <utility>

#include "core/Export.h"

namespace vusk {

template <typename T>
struct VUSK_API IFuture {
    virtual ~IFuture() = default;
    // Blocks until the task has ended; rethrows the task's exception, and
    // throws std::future_error (no_state) when no task was started.
    virtual T get() = 0;
    // True when a task was started, finished or not; never blocks.
    virtual bool valid() = 0;
};

// The one implementation: a shared future, so that every holder waits on the
// same task and gets the same result or the same exception.
template <typename T>
class VUSK_API Future final : public IFuture<T> {
public:
    Future() = default;
    explicit Future(std::shared_future<T> future) : future_(std::move(future)) {}
    explicit Future(std::future<T>&& future) : future_(future.share()) {}

    T get() override {
        if (!future_.valid()) throw std::future_error(std::future_errc::no_state);
        return future_.get();
    }
    bool valid() override { return future_.valid(); }

private:
    std::shared_future<T> future_;
};

// Starts work on its own thread and hands out its result. Releasing the last
// holder of a running task waits for it, as std::async results do, so a task
// never outlives what it was given.
template <typename Work, typename... Args>
auto startAsync(Work&& work, Args&&... args) {
    using R = std::invoke_result_t<std::decay_t<Work>, std::decay_t<Args>...>;
    return std::shared_ptr<IFuture<R>>(std::make_shared<Future<R>>(
        std::async(std::launch::async, std::forward<Work>(work), std::forward<Args>(args)...)));
}

}  // namespace vusk
