/*
 * Forwards denoise calls to a run function held in one atomic pointer, which setHIFilterDenoiseRun
 * installs. The packed entry goes through the strided one, which loads the pointer once for both
 * its null test and the call, and throws std::logic_error while none is installed.
 */
#include "filters/HIFilterDenoise.h"

#include <atomic>
#include <stdexcept>
#include <utility>

#include "frame/Globals.h"

namespace vusk {

namespace {
std::atomic<HIFilterDenoiseRun> gRun{nullptr};
}  // namespace

void setHIFilterDenoiseRun(HIFilterDenoiseRun run) { gRun.store(run); }

// Hands out the mutex of tiledDenoiseMutex itself, so holders through either function exclude each
// other.
std::mutex& denoiseFilterMutex() { return tiledDenoiseMutex(); }

void denoiseStridedWithHIFilter(const float* const* sources, std::size_t stride, const float* guide,
                                float* const* destinations, int count, int width, int height, float strength,
                                std::shared_ptr<ImageProcessingStatus> status, bool fast, bool planesInTurn) {
    const HIFilterDenoiseRun run = gRun.load();
    // Without the compute area the planes would come back untouched, which
    // must not pass for a denoise.
    if (run == nullptr) throw std::logic_error("denoiseWithHIFilter: no tiled denoiser is installed");
    // The run gets a bare pointer; the by-value status parameter keeps the object alive until the
    // run returns.
    run(sources, stride, guide, destinations, count, width, height, strength, fast, planesInTurn, status.get());
}

void denoiseWithHIFilter(const float* const* sources, const float* guide, float* const* destinations, int count,
                         int width, int height, float strength, std::shared_ptr<ImageProcessingStatus> status,
                         bool fast) {
    denoiseStridedWithHIFilter(sources, 1, guide, destinations, count, width, height, strength, std::move(status), fast,
                               false);
}

}  // namespace vusk
