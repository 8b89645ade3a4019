/*
 * Makes film grain for a tile and, in a second processor, blends grain into an image tile.
 * Generation samples one value per pixel into buffer. Application reads the image from buffer and
 * the grain from grainTile, both laid out over the outer tile, and writes only the inner tile to
 * outputTile. Rows run in parallel and each writes its own range, so no lock is needed.
 */
#include "gpu/TiledProcessorGrainCPU.h"

#include <tbb/parallel_for.h>

#include <cmath>
#include <cstddef>

#include "color/Curve.h"
#include "filters/GrainHelpers.h"

namespace vusk::hcim {

TiledProcessorGrainCPU::TiledProcessorGrainCPU() {
    name = "GrainCPU";
    channels = 1;
}

void TiledProcessorGrainCPU::generate() {
    const tile_t& tile = *currentTile;
    buffer.resize(static_cast<std::size_t>(tile.width) * static_cast<std::size_t>(tile.height));
    const GrainSampling sampling({processedWidth, processedHeight}, {imgWidth, imgHeight}, processedRect);
    tbb::parallel_for(0, tile.height, [&](std::int32_t j) {
        float* row = buffer.data() + static_cast<std::size_t>(j) * static_cast<std::size_t>(tile.width);
        // Samples at image coordinates, not tile ones, so the grain runs on across tile edges.
        for (std::int32_t i = 0; i < tile.width; ++i) row[i] = sampling.at(tile.x + i, tile.y + j);
    });
}

TiledProcessorGrainApplyCPU::TiledProcessorGrainApplyCPU() {
    name = "GrainApplyCPU";
    channels = 3;
}

void TiledProcessorGrainApplyCPU::beginTile(const tile_t& tile) { beginGrainApplyTile(*this, *this, tile); }

void TiledProcessorGrainApplyCPU::apply() {
    const tile_t& tile = *currentTile;
    const std::int32_t w = tile.width, h = tile.height;
    // Offset of the inner tile within the outer one. The border must cover both the box half side
    // and the reach of the grain nucleus, as reads are not clamped.
    const std::int32_t ox = tile.x - tile.outerX, oy = tile.y - tile.outerY;
    const std::size_t outerWidth = static_cast<std::size_t>(tile.outerWidth);
    const std::int32_t half = boxHalfSide(blurRadius);
    // Half side 2 means 25 pixels, each weighted 0.04.
    const float boxWeight = 1.0f / static_cast<float>((2 * half + 1) * (2 * half + 1));
    // The grain arrives stretched by its range over the whole image, so the
    // curve bends it directly; a per-tile stretch would make seams.
    const float rough = roughness;
    const grfx::curve_ext_t curve([rough](float x) { return nonDestructiveContrast(x, rough); });
    // Takes inner coordinates, which may be negative: with ox = 10, x = -3 reads outer column 7.
    const auto readGrain = [&](std::int32_t x, std::int32_t y) {
        return grainTile[static_cast<std::size_t>(y + oy) * outerWidth + static_cast<std::size_t>(x + ox)];
    };
    tbb::parallel_for(0, h, [&](std::int32_t j) {
        for (std::int32_t i = 0; i < w; ++i) {
            const float t = curve.evaluate(shapedGrainAt(nucleus, i, j, readGrain));
            const float g = t >= 0.0f ? (t <= 1.0f ? t : 1.0f) : 0.0f;  // NaN to 0
            float box[3] = {0.0f, 0.0f, 0.0f};
            for (std::int32_t xx = -half; xx <= half; ++xx)
                for (std::int32_t yy = -half; yy <= half; ++yy) {
                    const float* p = buffer.data() + (static_cast<std::size_t>(j + yy + oy) * outerWidth +
                                                      static_cast<std::size_t>(i + xx + ox)) *
                                                         3;
                    box[0] += p[0];
                    box[1] += p[1];
                    box[2] += p[2];
                }
            // Written to a separate plane because neighbouring pixels still need the unblended
            // image for their box means.
            float* out = outputTile.data() +
                         (static_cast<std::size_t>(j) * static_cast<std::size_t>(w) + static_cast<std::size_t>(i)) * 3;
            // One grain value serves all three channels.
            for (int c = 0; c < 3; ++c) out[c] = blendGrain(box[c] * boxWeight, g, amount);
        }
    });
}

}  // namespace vusk::hcim
