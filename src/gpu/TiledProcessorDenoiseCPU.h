// The host processor of both denoise filters: one tile plane at a time by the
// six patch-group steps, with the matches of the guide shared by all planes
// of the tile.
#pragma once

#include <cstdint>
#include <vector>

#include "gpu/HIFiltersDenoise.h"

namespace vusk::hcim {

struct TiledProcessorDenoiseCPU : TiledProcessor, ITiledProcessorDenoise {
    TiledProcessorDenoiseCPU();

    bool isCPU() const override { return true; }
    void makeTiles(std::vector<tile_t>& tiles, std::int32_t width, std::int32_t rowBegin,
                   std::int32_t rowEnd) override;
    void beginTile(const tile_t& tile) override;
    void matchBlocks() override;
    void denoise(float noiseScale, float s) override;

    std::vector<std::int32_t> refX;
    std::vector<std::int32_t> refY;
    std::vector<std::uint32_t> matches;
};

}  // namespace vusk::hcim
