// The Smart Tone effect's store of ratio maps: a FutureCache of the five most
// recently used results, keyed by the processed region and the image size, so
// that every asker of a key waits on the one background computation and a
// failed computation is computed again by the next asker.
#pragma once

#include <cstddef>
#include <functional>
#include <future>
#include <list>
#include <memory>

#include "core/ImageData.h"
#include "filters/FutureCache.h"
#include "filters/RegionKey.h"

namespace vusk {

// Per pixel, the luma of the developed image brightened (resp. darkened) at
// full strength over its own luma.
struct DynBrightnessMaps {
    std::shared_ptr<_ImageData<float>> brightRatio;
    std::shared_ptr<_ImageData<float>> darkRatio;
};

using DynBrightnessKey = RegionKey;

class DynBrightnessCache {
public:
    using Result = std::shared_future<DynBrightnessMaps>;
    using Task = std::function<DynBrightnessMaps()>;
    static constexpr std::size_t kCapacity = 5;

    DynBrightnessCache() = default;
    DynBrightnessCache(const DynBrightnessCache&) = delete;
    DynBrightnessCache& operator=(const DynBrightnessCache&) = delete;

    // The result for key: a stored one (which becomes the most recent), or
    // task started in the background. With enabled false the store is
    // emptied and the task's result is not kept. The task runs on its own
    // thread and may still be running when this returns.
    Result get(const DynBrightnessKey& key, bool enabled, Task task);
    // Drops key's entry (and any other) whose computation has failed, so the
    // next asker computes afresh; the next get does so by itself, this lets
    // the waiter that got the exception drop it at once.
    void dropFailed(const DynBrightnessKey& key);
    void clear();

    bool isEnabled() const;
    std::size_t size() const;
    // The stored keys, least recently used first.
    std::list<DynBrightnessKey> keys() const;

private:
    FutureCache<DynBrightnessKey, DynBrightnessMaps, kCapacity> cache_;
};

}  // namespace vusk
