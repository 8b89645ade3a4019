// The last tone curve an effect built, kept so that running again with an
// unchanged setting skips the build: a FutureCache of one entry keyed by the
// setting (compared exactly), so every caller asking for the same key waits
// on the same background build and another key replaces it. A failed build
// is not kept: its waiters get the exception and the next request builds
// again.
#pragma once

#include <cstddef>
#include <memory>
#include <tuple>
#include <utility>

#include "color/Curve.h"
#include "filters/FutureCache.h"

namespace vusk {

class CurveCache {
public:
    using CurvePtr = std::shared_ptr<grfx::curve_t>;
    using CurveFuture = std::shared_future<CurvePtr>;

    // The future of the curve for key. On a miss builder(args...) starts on
    // its own thread; the arguments are copied into the task, so the build
    // must depend on nothing else. While disabled nothing is kept: every call
    // builds afresh.
    template <typename Builder, typename... Args>
    CurveFuture get(float key, Builder&& builder, Args&&... args) {
        return cache_.get(key,
                          [builder = std::forward<Builder>(builder),
                           args = std::make_tuple(std::forward<Args>(args)...)]() mutable -> CurvePtr {
                              return std::apply(builder, args);
                          });
    }

    // Switching off drops the kept curve on the next call.
    void setEnabled(bool enabled) { cache_.setEnabled(enabled); }
    bool isEnabled() const { return cache_.isEnabled(); }

    // The number of kept entries (0 or 1) and whether key is the kept one.
    std::size_t size() const { return cache_.size(); }
    bool holds(float key) const { return cache_.holds(key); }

private:
    // Dropping the entry waits for a build still running: its task may not
    // outlive the effect that owns the cache.
    FutureCache<float, CurvePtr, 1> cache_;
};

}  // namespace vusk
