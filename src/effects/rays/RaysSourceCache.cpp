#include "effects/rays/RaysSourceCache.h"

namespace vusk {

RaysSourceCache::Source RaysSourceCache::get(const std::string& key, const std::function<Source()>& build, bool& hit) {
    ResultCache<ImageDataRGBf>::Found found;
    try {
        found = cache_.find(key);
    } catch (...) {
        // The producer this run waited for failed (and removed its entry).
        hit = false;
        return build();
    }
    if (found.record) {
        hit = true;
        return found.record;
    }
    hit = false;
    return cache_.produce(key, found.serial, found.promise, build);
}

}  // namespace vusk
