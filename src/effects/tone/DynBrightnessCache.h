// The Smart Tone effect's store of ratio maps: the five most recently used
// results, keyed by the processed region and the image size, each held as the
// shared future of its background computation so that every asker of a key
// waits on the one computation.
#pragma once

#include <cstddef>
#include <functional>
#include <future>
#include <list>
#include <memory>
#include <mutex>
#include <utility>

#include "core/ImageData.h"

namespace vusk {

// Per pixel, the luma of the developed image brightened (resp. darkened) at
// full strength over its own luma.
struct DynBrightnessMaps {
    std::shared_ptr<_ImageData<float>> brightRatio;
    std::shared_ptr<_ImageData<float>> darkRatio;
};

struct DynBrightnessKey {
    int x = 0, y = 0, width = 0, height = 0;  // the region
    int imageWidth = 0, imageHeight = 0;      // the input image
    bool operator==(const DynBrightnessKey&) const = default;
};

class DynBrightnessCache {
public:
    using Result = std::shared_future<DynBrightnessMaps>;
    using Task = std::function<DynBrightnessMaps()>;
    static constexpr std::size_t kCapacity = 5;

    DynBrightnessCache();
    DynBrightnessCache(const DynBrightnessCache&) = delete;
    DynBrightnessCache& operator=(const DynBrightnessCache&) = delete;

    // The result for key: a stored one (which becomes the most recent), or
    // task started in the background. With enabled false the store is
    // emptied and the task's result is not kept. The task runs on its own
    // thread and may still be running when this returns.
    Result get(const DynBrightnessKey& key, bool enabled, Task task);
    // Drops key when its computation has failed, so that the next asker
    // computes afresh instead of being handed the same failure.
    void dropFailed(const DynBrightnessKey& key);
    void clear();

    bool isEnabled() const;
    std::size_t size() const;
    // The stored keys, least recently used first.
    std::list<DynBrightnessKey> keys() const;

private:
    using Entries = std::list<std::pair<DynBrightnessKey, Result>>;

    Entries entries_;
    bool enabled_ = true;
    std::shared_ptr<std::mutex> mutex_;
};

}  // namespace vusk
