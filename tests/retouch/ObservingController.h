// A host's controller that watches the full-resolution changes: on which
// thread they arrive, and whether any arrives once destruction has begun.
#pragma once

#include <atomic>
#include <thread>
#include <utility>

#include "core/Types.h"

namespace vusk::test {

struct ObservedUpdates {
    std::atomic<int> calls{0};
    std::atomic<int> onHost{0};
    std::atomic<int> afterDestruction{0};
    std::atomic<bool> destroyed{false};
    std::thread::id host = std::this_thread::get_id();
};

template <class Controller>
class ObservingController : public Controller {
public:
    template <class... Args>
    explicit ObservingController(ObservedUpdates& observed, Args&&... args)
        : Controller(std::forward<Args>(args)...), observed_(observed) {}
    ~ObservingController() override {
        this->disconnect();
        observed_.destroyed = true;
    }
    void updatedInRect(_Rect<int>) override {
        ++observed_.calls;
        if (std::this_thread::get_id() == observed_.host) ++observed_.onHost;
        if (observed_.destroyed) ++observed_.afterDestruction;
    }

private:
    ObservedUpdates& observed_;
};

}  // namespace vusk::test
