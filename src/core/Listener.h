// An update-callback holder passed by value. It refers weakly to a callback
// provider: asked at notification time, the provider hands back the callback
// to run now (or an empty one when there is nothing to run). A listener never
// keeps its owner alive, and a notification reaches only providers whose
// owner still exists.
#pragma once

#include <functional>
#include <memory>

#include "core/Export.h"

namespace vusk {

struct VUSK_API Listener {
    using Callback = std::function<void()>;
    using Provider = std::function<Callback()>;

    Listener() = default;
    explicit Listener(const std::shared_ptr<Provider>& callbackProvider) : provider(callbackProvider) {}

    std::weak_ptr<Provider> provider;
};

}  // namespace vusk
