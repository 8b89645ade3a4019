// The host processors of the two grain filters, TBB loops over one tile.
#pragma once

#include <vector>

#include "gpu/HIFiltersGrain.h"

namespace vusk::hcim {

struct TiledProcessorGrainCPU : TiledProcessor, ITiledProcessorGrain {
    TiledProcessorGrainCPU();
    bool isCPU() const override { return true; }
    void generate() override;
};

struct TiledProcessorGrainApplyCPU : TiledProcessor, ITiledProcessorGrainApply {
    TiledProcessorGrainApplyCPU();
    bool isCPU() const override { return true; }
    void beginTile(const tile_t& tile) override;
    // One pass per pixel: shaped grain, curve, box mean and blend, so no
    // plane of shaped grain is kept between steps.
    void apply() override;
};

}  // namespace vusk::hcim
