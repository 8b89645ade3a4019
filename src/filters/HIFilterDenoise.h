// The block-matching Walsh-Hadamard denoise of float planes: the entry that
// the noise-reduction effects and raw development call. Runs on the host
// alone go side by side; runs that share processors (OpenCL devices, or
// several host processors) take denoiseFilterMutex one at a time. The tiled
// filters that do the work live in the compute area, which installs its run
// here while the library loads.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>

#include "core/ImageProcessingStatus.h"

namespace vusk {

// Denoises count planes of width x height (sources) into destinations, which
// may be the sources, with guide as the block-matching plane. strength scales
// the removal; fast picks the quicker filter where a device offers one. The
// status (may be null) is asked once per row of every tile loaded: a stop
// throws ImageProcessingStatus::cancelException, leaving the destinations
// part-written. Width or height 0 writes nothing; count 0 only matches the
// guide. An exception of the run (every processor failed) reaches the caller.
void denoiseWithHIFilter(const float* const* sources, const float* guide, float* const* destinations, int count,
                         int width, int height, float strength, std::shared_ptr<ImageProcessingStatus> status,
                         bool fast);

// The same for planes whose samples lie stride floats apart: the channels of
// an interleaved image (plane c at &pixels->r + c, stride 3), denoised where
// they lie without packed copies when the host works alone. The guide is
// packed. The bits are those of packed planes holding the same samples.
// planesInTurn works the planes of a tile that has neighbours one after
// another in one worker instead of side by side in a worker each: a third
// of the tiles' buffers, at less work to go round the threads.
void denoiseStridedWithHIFilter(const float* const* sources, std::size_t stride, const float* guide,
                                float* const* destinations, int count, int width, int height, float strength,
                                std::shared_ptr<ImageProcessingStatus> status, bool fast, bool planesInTurn);

// Serialises the denoiseWithHIFilter calls that share processors; taken
// before the tiled framework's run lock.
std::mutex& denoiseFilterMutex();

// The compute area's run; it takes denoiseFilterMutex when it shares
// processors.
using HIFilterDenoiseRun = void (*)(const float* const* sources, std::size_t stride, const float* guide,
                                    float* const* destinations, int count, int width, int height, float strength,
                                    bool fast, bool planesInTurn, ImageProcessingStatus* status);
void setHIFilterDenoiseRun(HIFilterDenoiseRun run);

}  // namespace vusk
