// The host processor of both denoise filters: a tile plane by the six
// patch-group steps, with the matches of the guide shared by all planes of
// the tile. Its tiles, and the planes of a tile, can be worked side by side
// in workers of their own.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "gpu/HIFiltersDenoise.h"

namespace vusk::hcim {

struct TiledProcessorDenoiseCPU : TiledProcessor, ITiledProcessorDenoise {
    TiledProcessorDenoiseCPU();

    bool isCPU() const override { return true; }
    void makeTiles(std::vector<tile_t>& tiles, std::int32_t width, std::int32_t rowBegin, std::int32_t rowEnd) override;
    void beginTile(const tile_t& tile) override;
    void matchBlocks() override;
    void denoise(float noiseScale, float s) override;
    // A fresh processor with these settings.
    std::shared_ptr<TiledProcessor> tileWorker() const override;
    // Makes planeWorkers hold at least count processors with these settings
    // on the current tile and its matches, in which other planes of the tile
    // can be denoised meanwhile. Kept from tile to tile with their buffers.
    void preparePlaneWorkers(std::size_t count);

    std::vector<std::int32_t> refX;
    std::vector<std::int32_t> refY;
    std::vector<std::uint32_t> matches;
    std::vector<std::shared_ptr<TiledProcessorDenoiseCPU>> planeWorkers;
};

}  // namespace vusk::hcim
