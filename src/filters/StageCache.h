// A cache of stage results computed by background tasks: call() starts the
// stage as a task of its own and hands back a shared future of its result;
// while enabled, the futures of the Capacity most recently used keys are
// kept, so a later call with a known key gets the earlier future (finished or
// still running) instead of starting the stage again. The cache never waits
// for a stage: the caller waits when it takes the result.
//
// A stage that ends in an exception is never served twice: its holders get
// the exception, and the next call with its key starts the stage afresh.
// Disabling empties the cache at the next call, which then runs the stage on
// the caller's image itself without keeping anything. Releasing the last
// holder of a future whose task still runs waits for that task.
//
// Copies share the kept futures but not the list.
#pragma once

#include <cstddef>
#include <future>
#include <memory>
#include <mutex>
#include <utility>

#include "filters/ResultCache.h"

namespace vusk {

template <typename Key, typename Value, std::size_t Capacity>
class StageCache {
public:
    using Result = std::shared_future<std::shared_ptr<Value>>;

    StageCache() : cache_(std::make_unique<ResultCache<Value, Key>>()) {
        cache_->setLimit(Capacity);
        cache_->setRecencyOrder(true);
    }
    StageCache(const StageCache& other) : StageCache() { *this = other; }
    StageCache& operator=(const StageCache& other) {
        if (this != &other) {
            cache_->copyFrom(*other.cache_);
            std::scoped_lock lock(enabledMutex_, other.enabledMutex_);
            enabled_ = other.enabled_;
        }
        return *this;
    }

    void setEnabled(bool enabled) {
        std::lock_guard lock(enabledMutex_);
        enabled_ = enabled;
    }
    bool enabled() const {
        std::lock_guard lock(enabledMutex_);
        return enabled_;
    }
    void clear() { cache_->clear(); }

    // The keys kept, least recently used first.
    std::vector<Key> keys() const { return cache_->keys(); }

    // The result of stage(input(), args...) for key. makeInput() gives the
    // stage's own copy of the image for a kept entry; uncached runs take
    // input itself.
    template <typename Stage, typename Input, typename Copy, typename... Args>
    Result call(const Key& key, Stage stage, Input input, Copy copyInput, Args... args) {
        const auto start = [&](Input image) {
            return std::async(std::launch::async,
                              [stage, image = std::move(image), args...]() {
                                  return std::make_shared<Value>(stage(image, args...));
                              })
                .share();
        };
        if (!enabled()) {
            cache_->clear();
            return start(std::move(input));
        }
        return cache_->share(key, [&] { return start(copyInput(input)); });
    }

private:
    std::unique_ptr<ResultCache<Value, Key>> cache_;
    mutable std::mutex enabledMutex_;
    bool enabled_ = true;
};

}  // namespace vusk
