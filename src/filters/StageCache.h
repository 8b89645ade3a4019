// The stage form of FutureCache: call() runs a stage function on an input
// image as a task of its own and hands back a shared future of its result,
// kept for the Capacity most recently used keys (see FutureCache for the
// rules: a hit moves back, a failure is never kept, disabled keeps nothing).
//
// A kept entry's stage runs on its own copy of the input, so the caller may
// change its image meanwhile; unkept runs (cache switched off) take the
// caller's image itself.
#pragma once

#include <cstddef>
#include <future>
#include <memory>
#include <utility>
#include <vector>

#include "filters/FutureCache.h"

namespace vusk {

template <typename Key, typename Value, std::size_t Capacity>
class StageCache {
public:
    using Result = std::shared_future<std::shared_ptr<Value>>;

    void setEnabled(bool enabled) { cache_.setEnabled(enabled); }
    bool enabled() const { return cache_.isEnabled(); }
    void clear() { cache_.clear(); }

    // The keys kept, least recently used first.
    std::vector<Key> keys() const { return cache_.keys(); }

    // The result of stage(input, args...) for key; copyInput(input) gives the
    // stage its own copy when the result is kept.
    template <typename Stage, typename Input, typename Copy, typename... Args>
    Result call(const Key& key, Stage stage, Input input, Copy copyInput, Args... args) {
        return cache_.getMade(key, [&](bool kept) {
            return [stage, image = kept ? copyInput(input) : std::move(input), args...]() {
                return std::make_shared<Value>(stage(image, args...));
            };
        });
    }

private:
    FutureCache<Key, std::shared_ptr<Value>, Capacity> cache_;
};

}  // namespace vusk
