// The caller's stop request is a plain bool that the host writes from its own
// thread while the workers poll it; both sides go through atomic_ref so the
// read is a proper atomic load rather than a data race.
#pragma once

#include <atomic>

namespace vusk {

// False for a null flag.
inline bool isStopRequested(const bool* flag) {
    return flag && std::atomic_ref<bool>(*const_cast<bool*>(flag)).load(std::memory_order_relaxed);
}

inline void setStopRequest(bool& flag, bool value) {
    std::atomic_ref<bool>(flag).store(value, std::memory_order_relaxed);
}

}  // namespace vusk
