// The last tone curve an effect built, kept so that running again with an
// unchanged setting skips the build.
//
// The curve is built on a background task and handed out as a shared future,
// so every caller asking for the same key waits on the same build. The cache
// holds one entry: asking for another key starts a new build and drops the
// previous one.
#pragma once

#include <future>
#include <list>
#include <memory>
#include <mutex>
#include <utility>

#include "color/Curve.h"

namespace vusk {

class CurveCache {
public:
    using CurvePtr = std::shared_ptr<grfx::curve_t>;
    using CurveFuture = std::shared_future<CurvePtr>;

    CurveCache() : mutex_(std::make_shared<std::mutex>()) {}
    CurveCache(const CurveCache&) = delete;
    CurveCache& operator=(const CurveCache&) = delete;
    // Dropping the entries waits for a build still running: its task may not
    // outlive the effect that owns the cache.
    ~CurveCache() = default;

    // The future of the curve for key (compared exactly). On a miss
    // builder(args...) starts on its own thread; the arguments are copied into
    // the task, so the build must depend on nothing else. An exception of the
    // builder is rethrown by the future's get(), and asking again for the same
    // key returns that same failed future; only another key replaces it.
    // While disabled nothing is kept: every call builds afresh.
    template <typename Builder, typename... Args>
    CurveFuture get(float key, Builder&& builder, Args&&... args) {
        std::lock_guard<std::mutex> lock(*mutex_);
        if (!enabled_) {
            entries_.clear();
            return std::async(std::launch::async, std::forward<Builder>(builder), std::forward<Args>(args)...)
                .share();
        }
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (it->first == key) {
                // The most recently asked key is the one at the back.
                entries_.splice(entries_.end(), entries_, it);
                return entries_.back().second;
            }
        }
        entries_.emplace_back(
            key, std::async(std::launch::async, std::forward<Builder>(builder), std::forward<Args>(args)...).share());
        while (entries_.size() > kCapacity) entries_.pop_front();
        return entries_.back().second;
    }

    // Switching off drops the kept curve on the next call.
    void setEnabled(bool enabled) {
        std::lock_guard<std::mutex> lock(*mutex_);
        enabled_ = enabled;
    }
    bool isEnabled() const {
        std::lock_guard<std::mutex> lock(*mutex_);
        return enabled_;
    }

    // The number of kept entries (0 or 1) and whether key is the kept one.
    std::size_t size() const {
        std::lock_guard<std::mutex> lock(*mutex_);
        return entries_.size();
    }
    bool holds(float key) const {
        std::lock_guard<std::mutex> lock(*mutex_);
        return !entries_.empty() && entries_.back().first == key;
    }

private:
    static constexpr std::size_t kCapacity = 1;

    std::list<std::pair<float, CurveFuture>> entries_;
    std::shared_ptr<std::mutex> mutex_;
    bool enabled_ = true;
};

}  // namespace vusk
