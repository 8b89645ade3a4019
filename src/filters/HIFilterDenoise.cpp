#include "filters/HIFilterDenoise.h"

#include <atomic>
#include <stdexcept>

#include "frame/Globals.h"

namespace vusk {

namespace {
std::atomic<HIFilterDenoiseRun> gRun{nullptr};
}  // namespace

void setHIFilterDenoiseRun(HIFilterDenoiseRun run) { gRun.store(run); }

std::mutex& denoiseFilterMutex() { return tiledDenoiseMutex(); }

void denoiseWithHIFilter(const float* const* sources, const float* guide, float* const* destinations, int count,
                         int width, int height, float strength, std::shared_ptr<ImageProcessingStatus> status,
                         bool fast) {
    const HIFilterDenoiseRun run = gRun.load();
    // Without the compute area the planes would come back untouched, which
    // must not pass for a denoise.
    if (run == nullptr) throw std::logic_error("denoiseWithHIFilter: no tiled denoiser is installed");
    run(sources, guide, destinations, count, width, height, strength, fast, status.get());
}

}  // namespace vusk
