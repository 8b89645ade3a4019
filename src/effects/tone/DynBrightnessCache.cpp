#include "effects/tone/DynBrightnessCache.h"

#include <chrono>

namespace vusk {

DynBrightnessCache::DynBrightnessCache() : mutex_(std::make_shared<std::mutex>()) {}

DynBrightnessCache::Result DynBrightnessCache::get(const DynBrightnessKey& key, bool enabled, Task task) {
    // Released futures of running computations block until those finish, so
    // dropped entries are destroyed only after the lock is given up.
    Entries dropped;
    std::lock_guard lock(*mutex_);
    enabled_ = enabled;
    if (!enabled_) {
        dropped.splice(dropped.end(), entries_);
        return std::async(std::launch::async, std::move(task)).share();
    }
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->first == key) {
            entries_.splice(entries_.end(), entries_, it);
            return entries_.back().second;
        }
    }
    entries_.emplace_back(key, std::async(std::launch::async, std::move(task)).share());
    while (entries_.size() > kCapacity) dropped.splice(dropped.end(), entries_, entries_.begin());
    return entries_.back().second;
}

namespace {

bool hasFailed(const DynBrightnessCache::Result& result) {
    if (result.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return false;
    try {
        result.get();
        return false;
    } catch (...) {
        return true;
    }
}

}  // namespace

void DynBrightnessCache::dropFailed(const DynBrightnessKey& key) {
    Entries dropped;
    std::lock_guard lock(*mutex_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->first == key) {
            if (hasFailed(it->second)) dropped.splice(dropped.end(), entries_, it);
            break;
        }
    }
}

void DynBrightnessCache::clear() {
    Entries dropped;
    std::lock_guard lock(*mutex_);
    dropped.splice(dropped.end(), entries_);
}

bool DynBrightnessCache::isEnabled() const {
    std::lock_guard lock(*mutex_);
    return enabled_;
}

std::size_t DynBrightnessCache::size() const {
    std::lock_guard lock(*mutex_);
    return entries_.size();
}

std::list<DynBrightnessKey> DynBrightnessCache::keys() const {
    std::lock_guard lock(*mutex_);
    std::list<DynBrightnessKey> out;
    for (const auto& e : entries_) out.push_back(e.first);
    return out;
}

}  // namespace vusk
