// The cancellation token of long tasks: it wraps the host's cancel flag, and
// work that sees the flag set leaves by throwing cancelException.
#pragma once

#include <atomic>
#include <memory>

namespace vusk {

struct ImageProcessingStatus {
    // Not derived from std::exception on purpose: a handler for
    // std::exception must not swallow a cancellation.
    struct cancelException {};

    ImageProcessingStatus() = default;
    explicit ImageProcessingStatus(std::shared_ptr<bool> flag) : cancelFlag(std::move(flag)) {}

    // The host writes the bool from its own thread; read it atomically.
    bool isCanceled() const {
        return cancelFlag && std::atomic_ref<bool>(*cancelFlag).load(std::memory_order_relaxed);
    }
    void throwIfCanceled() const {
        if (isCanceled()) throw cancelException{};
    }

    // May be empty: then nothing is ever cancelled.
    std::shared_ptr<bool> cancelFlag;
};

}  // namespace vusk
