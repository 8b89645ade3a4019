// Whether a shared future has ended in an exception, asked without waiting:
// how the caches of background results tell a failed entry from a good or a
// still running one.
#pragma once

#include <chrono>
#include <future>

namespace vusk {

// Ready and holding an exception; a computation still running has not failed.
template <typename T>
bool hasEndedInException(const std::shared_future<T>& future) {
    if (future.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return false;
    try {
        (void)future.get();
    } catch (...) {
        return true;
    }
    return false;
}

}  // namespace vusk
