// The common part of the detail effects that keep background results: the
// effect result cache, the rule that only preview runs keep anything, and a
// count of the computations started, by which tests see what was reused.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <utility>

#include "effects/detail/DetailRun.h"
#include "effects/detail/EffectResultCache.h"
#include "processing/Effect.h"

namespace vusk {

template <typename Key, typename Value>
class CachedDetailEffect : public Effect {
public:
    using Cache = EffectResultCache<Key, Value>;

    explicit CachedDetailEffect(const std::string& id) : Effect(id), cache_(std::make_unique<Cache>()) {}

    void clearCache() override { cache_->clear(); }

    // How many background computations this effect has started.
    std::size_t computationCount() const { return computations_.load(); }
    const Cache& cache() const { return *cache_; }

protected:
    // The value for key, kept or started now as compute() on a background
    // task, and waited for; compute must own what it reads. A failed
    // computation throws here and is not kept.
    template <typename Compute>
    Value resultFor(const Key& key, Compute compute) {
        cache_->setEnabled(keepsResults(_ctx.get()));
        return cache_
            ->get(key,
                  [this, compute = std::move(compute)] {
                      ++computations_;
                      return compute();
                  })
            .get();
    }

private:
    // Declared before the cache: a computation still running while the cache
    // goes away counts into it.
    std::atomic<std::size_t> computations_{0};
    std::unique_ptr<Cache> cache_;
};

}  // namespace vusk
