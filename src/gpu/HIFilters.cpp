#include "gpu/HIFilters.h"

#include <algorithm>
#include <mutex>

namespace vusk {

namespace {

struct Registry {
    std::mutex mutex;
    std::vector<std::string> definitions;  // what registration adds
    std::vector<std::string> registered;
    bool isRegistered = false;
};

Registry& registry() {
    static Registry r;
    return r;
}

}  // namespace

void addHIFilterDefinition(const std::string& name) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    if (std::find(r.definitions.begin(), r.definitions.end(), name) == r.definitions.end()) r.definitions.push_back(name);
}

void registerHIFilters(bool force) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    if (r.isRegistered && !force) return;
    r.registered = r.definitions;
    r.isRegistered = true;
}

void unregisterHIFilters() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.registered.clear();
    r.isRegistered = false;
}

bool hiFiltersRegistered() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return r.isRegistered;
}

std::vector<std::string> registeredHIFilters() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return r.registered;
}

}  // namespace vusk
