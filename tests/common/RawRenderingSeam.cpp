#include "common/RawRenderingSeam.h"

#include <mutex>
#include <utility>

namespace vusk {

namespace {

std::mutex hookLock;
std::function<void(ImageLoadState)> hook;

}  // namespace

// The raw source's stage function; a program without this file renders every
// stage untouched.
void beforeRawRenderingStage(ImageLoadState state) {
    std::function<void(ImageLoadState)> held;
    {
        const std::lock_guard<std::mutex> lock(hookLock);
        held = hook;
    }
    // Called outside the lock: a hook may block until the test releases it.
    if (held) held(state);
}

namespace test {

void setRawRenderingHook(std::function<void(ImageLoadState)> next) {
    const std::lock_guard<std::mutex> lock(hookLock);
    hook = std::move(next);
}

}  // namespace test

}  // namespace vusk
