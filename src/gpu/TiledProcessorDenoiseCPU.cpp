/*
 * Denoises one tile plane on the host by matching similar blocks and filtering them in groups. For
 * each tile, beginTile lays out the reference positions, matchBlocks fills matches from the plane
 * then in buffer, and denoise reuses those matches for whichever plane buffer holds next. Planes
 * worked side by side need preparePlaneWorkers after matchBlocks, since it copies the matches.
 */
#include "gpu/TiledProcessorDenoiseCPU.h"

#include <cstddef>

#include "core/MemoryManager.h"
#include "filters/WHTDenoise.h"

namespace vusk::hcim {

TiledProcessorDenoiseCPU::TiledProcessorDenoiseCPU() {
    name = "DenoiseCPU";
    performance = 0.25;
    border = 32;
}

std::shared_ptr<TiledProcessor> TiledProcessorDenoiseCPU::tileWorker() const {
    auto worker = std::make_shared<TiledProcessorDenoiseCPU>();
    worker->name = name;
    worker->performance = performance;
    worker->border = border;
    worker->maxTileWidth = maxTileWidth;
    worker->maxTileHeight = maxTileHeight;
    worker->channels = channels;
    worker->status = status;
    // Assigns only the denoise settings base; reference positions, matches and plane workers stay
    // empty in the new processor.
    static_cast<ITiledProcessorDenoise&>(*worker) = *this;
    return worker;
}

void TiledProcessorDenoiseCPU::preparePlaneWorkers(std::size_t count) {
    while (planeWorkers.size() < count)
        planeWorkers.push_back(std::static_pointer_cast<TiledProcessorDenoiseCPU>(tileWorker()));
    // Workers from earlier tiles are refreshed too, or they would filter with the last tile's
    // positions and matches.
    for (std::size_t k = 0; k < count; ++k) {
        TiledProcessorDenoiseCPU& worker = *planeWorkers[k];
        worker.status = status;
        worker.currentTile = currentTile;
        worker.refX = refX;
        worker.refY = refY;
        worker.matches = matches;
    }
}

void TiledProcessorDenoiseCPU::makeTiles(std::vector<tile_t>& tiles, std::int32_t width, std::int32_t rowBegin,
                                         std::int32_t rowEnd) {
    denoiseTiling(tiles, width, rowBegin, rowEnd, maxTileWidth, maxTileHeight, border, patchSide, step);
}

void TiledProcessorDenoiseCPU::beginTile(const tile_t& tile) {
    TiledProcessor::beginTile(tile);
    refX = referencePositions(tile.outerWidth);
    refY = referencePositions(tile.outerHeight);
    // One run of groupSize entries per reference pair: 10 by 12 positions with groups of 8 would
    // take 960.
    matches.resize(refX.size() * refY.size() * static_cast<std::size_t>(groupSize));
}

void TiledProcessorDenoiseCPU::matchBlocks() {
    const tile_t& tile = *currentTile;
    whtMatchBlocks(refX.data(), refY.data(), static_cast<std::int32_t>(refX.size()),
                   static_cast<std::int32_t>(refY.size()), buffer.data(), tile.outerWidth, tile.outerHeight, 0.0f,
                   matches.data());
}

void TiledProcessorDenoiseCPU::denoise(float scale, float s) {
    const tile_t& tile = *currentTile;
    const std::int32_t w = tile.outerWidth;
    const std::int32_t h = tile.outerHeight;
    const auto nx = static_cast<std::int32_t>(refX.size());
    const auto ny = static_cast<std::int32_t>(refY.size());
    // A tile too small for any reference position keeps its plane unchanged.
    if (nx == 0 || ny == 0) return;
    const std::uint64_t pixels = static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h);
    // Two floats per outer pixel, gathered over overlapping patches and then resolved into buffer
    // by whtNormalize.
    PoolBlock accum(pixels * 2 * sizeof(float), true);
    whtDenoiseAggregate(nx, ny, matches.data(), buffer.data(), w, scale, s, accum.as<float>());
    whtNormalize(accum.as<float>(), buffer.data(), w, h);
}

}  // namespace vusk::hcim
