/*
 * Passes each request on to one FutureCache, setting its enabled state from the caller's flag
 * first, and returns the stored keys as a list.
 */
#include "effects/tone/DynBrightnessCache.h"

#include <utility>
#include <vector>

namespace vusk {

DynBrightnessCache::Result DynBrightnessCache::get(const DynBrightnessKey& key, bool enabled, Task task) {
    // Set before the lookup, so that this very call already obeys the flag.
    cache_.setEnabled(enabled);
    return cache_.get(key, std::move(task));
}

void DynBrightnessCache::dropFailed(const DynBrightnessKey&) { cache_.dropFailed(); }

void DynBrightnessCache::clear() { cache_.clear(); }

bool DynBrightnessCache::isEnabled() const { return cache_.isEnabled(); }

std::size_t DynBrightnessCache::size() const { return cache_.size(); }

std::list<DynBrightnessKey> DynBrightnessCache::keys() const {
    const std::vector<DynBrightnessKey> kept = cache_.keys();
    return {kept.begin(), kept.end()};
}

}  // namespace vusk
