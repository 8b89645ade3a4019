// An update-callback holder passed by value. It refers weakly to the callable
// it reaches, so a listener never keeps its owner alive and a notification
// reaches only callables whose owner still exists.
#pragma once

#include <functional>
#include <memory>

namespace vusk {

struct Listener {
    Listener() = default;
    explicit Listener(const std::shared_ptr<std::function<void()>>& callable) : callback(callable) {}

    std::weak_ptr<std::function<void()>> callback;
};

}  // namespace vusk
