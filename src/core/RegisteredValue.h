// A value a higher area hands to a lower one when the library loads (the
// detectors, the debug renderer): registration replaces it, readers get a copy,
// both under one lock so a late registration never tears a read.
#pragma once

#include <mutex>
#include <utility>

namespace vusk {

template <class T>
class RegisteredValue {
public:
    void set(T value) {
        std::lock_guard lock(mutex_);
        value_ = std::move(value);
    }
    T get() const {
        std::lock_guard lock(mutex_);
        return value_;
    }

private:
    mutable std::mutex mutex_;
    T value_{};
};

}  // namespace vusk
