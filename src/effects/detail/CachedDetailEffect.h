// The common part of the detail effects that keep background results: the
// effect result cache and the rule that only preview runs keep anything. Each
// computation started is counted as Work::Computation of the effect.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <utility>

#include "core/WorkCounts.h"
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
                      work_counts::bump(Work::Computation, this);
                      return compute();
                  })
            .get();
    }

private:
    std::unique_ptr<Cache> cache_;
};

}  // namespace vusk
