// The cancellation token of long tasks: it wraps the host's cancel flag, and
// work that sees the flag set leaves by throwing cancelException.
#pragma once

#include <memory>

#include "core/StopFlag.h"

namespace vusk {

struct ImageProcessingStatus {
    // Not derived from std::exception on purpose: a handler for
    // std::exception must not swallow a cancellation.
    struct cancelException {};

    ImageProcessingStatus() = default;
    explicit ImageProcessingStatus(std::shared_ptr<bool> flag) : cancelFlag(std::move(flag)) {}

    // The host writes the bool from its own thread; read it atomically.
    bool isCanceled() const { return isStopRequested(cancelFlag.get()); }
    void throwIfCanceled() const {
        if (isCanceled()) throw cancelException{};
    }

    // May be empty: then nothing is ever cancelled.
    std::shared_ptr<bool> cancelFlag;
};

}  // namespace vusk
