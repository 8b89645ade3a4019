// The OpenCL processors of the two denoise filters: the patch-group scheme of
// the host processor with Walsh-Hadamard patch transforms, unit weights and
// 2048 x 2048 tiles, in four kernels (zero, match, phased stack filtering,
// aggregation). The fast variant matches 64 candidates and keeps groups of 8.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "gpu/HIFiltersDenoise.h"

namespace vusk::hcim {

struct TiledProcessorDenoiseWHTOCL : TiledProcessorCL, ITiledProcessorDenoise {
    // Throws "Cannot init OpenCL device" (or an OpenCL error) when the device
    // cannot build or run the kernels.
    TiledProcessorDenoiseWHTOCL(std::shared_ptr<CLContext> clContext, bool fastMode);

    // Device buffers live from setStatus to finish: once per pass.
    void setStatus(ImageProcessingStatus* s) override;
    void makeTiles(std::vector<tile_t>& tiles, std::int32_t width, std::int32_t rowBegin, std::int32_t rowEnd) override;
    void finish() override;
    void initBuffers() override;
    void releaseBuffers() override;
    void matchBlocks() override;
    void denoise(float noiseScale, float s) override;

    // How many reference indices of an outer axis the match kernel runs:
    // those whose 24-pixel window lies inside the tile (the last one of an
    // axis would reach three pixels past it; it is never filtered).
    static std::int32_t matchedIndices(std::int32_t outerSide);
    // Work-groups along an outer axis in the stack launch of one step value:
    // reference indices 5 * g + stepValue for g below it.
    static std::int32_t stackGroups(std::int32_t outerSide, std::int32_t stepValue);

    bool fast;
    CLBuffer offsetsBuffer;
    CLBuffer numDenBuffer;
    std::shared_ptr<CLKernel> zeroKernel;
    std::shared_ptr<CLKernel> matchKernel;
    std::shared_ptr<CLKernel> stackKernel;
    std::shared_ptr<CLKernel> aggregateKernel;

private:
    void throwIfCanceled() const;
    // Polls the status, takes the context's lock and copies the host tile
    // into the image buffer; the lock is held until the caller's last read.
    std::unique_lock<std::mutex> uploadTile(bool wait);
};

struct TiledProcessorDenoiseWHTFastOCL : TiledProcessorDenoiseWHTOCL {
    explicit TiledProcessorDenoiseWHTFastOCL(std::shared_ptr<CLContext> clContext);
};

}  // namespace vusk::hcim
