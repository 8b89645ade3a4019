#include "processing/OverlayEffects.h"

#include <map>
#include <mutex>

#include "frame/Log.h"

namespace vusk {

namespace {

struct Registry {
    std::mutex mutex;
    std::map<std::string, OverlayRunner> runners;
};

Registry& registry() {
    static Registry r;
    return r;
}

}  // namespace

bool registerOverlayRunner(const std::string& id, OverlayRunner runner) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.runners.emplace(id, std::move(runner)).second;
}

bool hasOverlayRunner(const std::string& id) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.runners.count(id) != 0;
}

bool runOverlayEffect(const std::string& id, EffectCallContext& ctx, int option) {
    OverlayRunner runner;
    {
        Registry& r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        const auto it = r.runners.find(id);
        if (it != r.runners.end()) runner = it->second;
    }
    if (!runner) {
        LogComment("%s is not available: its overlay is skipped", id.c_str());
        return false;
    }
    return runner(ctx, option);
}

}  // namespace vusk
