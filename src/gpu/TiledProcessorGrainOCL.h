// The OpenCL processors of the two grain filters. Each holds its context's
// lock from the first argument it sets to the last read of a tile.
#pragma once

#include <memory>

#include "gpu/CLRuntime.h"
#include "gpu/HIFiltersGrain.h"

namespace vusk::hcim {

struct TiledProcessorGrainOCL : TiledProcessorCL, ITiledProcessorGrain {
    // Throws the OpenCL error when the kernels cannot be built.
    explicit TiledProcessorGrainOCL(std::shared_ptr<CLContext> clContext);
    void generate() override;

    std::shared_ptr<CLKernel> processAKernel;  // averaging
    std::shared_ptr<CLKernel> processBKernel;  // one sample
};

struct TiledProcessorGrainApplyOCL : TiledProcessorCL, ITiledProcessorGrainApply {
    explicit TiledProcessorGrainApplyOCL(std::shared_ptr<CLContext> clContext);

    // Device buffers live from setStatus to finish: once per run, sized for
    // the border in force and the largest tile.
    void setStatus(ImageProcessingStatus* s) override;
    void beginTile(const tile_t& tile) override;
    void finish() override;
    void initBuffers() override;
    void releaseBuffers() override;
    void apply() override;

    std::shared_ptr<CLKernel> gausBlurKernel;
    std::shared_ptr<CLKernel> boxBlurKernel;
    std::shared_ptr<CLKernel> applyGrainKernel;
    CLBuffer imageInBuffer;
    CLBuffer grainInBuffer;
    CLBuffer grainOutBuffer;
    CLBuffer imageOutBuffer;
    CLBuffer nucleusBuffer;
};

}  // namespace vusk::hcim
