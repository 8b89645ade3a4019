// The scaled whole pictures the sun rays are cast on when only a region is
// rendered, kept per file identity and working size: a ResultCache in
// insertion order with a limit, so a third picture pushes out the oldest.
// Several runs asking for one picture share one build; a failed build is
// never kept, its waiters build for themselves.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/ImageData.h"
#include "filters/ResultCache.h"

namespace vusk {

class RaysSourceCache {
public:
    using Source = std::shared_ptr<ImageDataRGBf>;

    // Keeps at most limit entries, dropping the oldest at once.
    void setLimit(std::uint64_t limit) { cache_.setLimit(limit); }
    std::uint64_t limit() const { return cache_.limit(); }

    // The source kept for key, else build()'s (kept). hit tells which; a
    // build that another run of key failed, or that fails here, leaves no
    // entry, and a waiter that met such a failure builds its own, unkept.
    Source get(const std::string& key, const std::function<Source()>& build, bool& hit);

    // The keys held, oldest first.
    std::vector<std::string> keys() const { return cache_.keys(); }

private:
    ResultCache<ImageDataRGBf> cache_;
};

}  // namespace vusk
