#include "filters/HIFilterDenoise.h"

#include <atomic>
#include <cstddef>
#include <cstring>
#include <mutex>

#include "frame/Globals.h"

namespace vusk {

namespace {
std::atomic<HIFilterRegistration> gRegistration{nullptr};
}  // namespace

void setHIFilterRegistration(HIFilterRegistration registration) { gRegistration.store(registration); }

void denoiseWithHIFilter(const float* const* sources, const float*, float* const* destinations, int count, int width,
                         int height, float, std::shared_ptr<ImageProcessingStatus>, bool) {
    std::lock_guard lock(tiledDenoiseMutex());
    if (const HIFilterRegistration registration = gRegistration.load()) registration();
    if (width <= 0 || height <= 0) return;
    const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * sizeof(float);
    for (int i = 0; i < count; ++i)
        if (destinations[i] != sources[i]) std::memcpy(destinations[i], sources[i], bytes);
}

}  // namespace vusk
