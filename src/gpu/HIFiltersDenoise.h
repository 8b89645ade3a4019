// The two registered patch-group denoise filters of the tiled framework, the
// work interface every denoise processor offers, and the denoise tiling. The
// entry that callers use is denoiseWithHIFilter (filters/HIFilterDenoise.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "gpu/HIFilters.h"

namespace vusk::hcim {

// The second base of every denoise processor, beside TiledProcessor or
// TiledProcessorCL.
struct ITiledProcessorDenoise {
    virtual ~ITiledProcessorDenoise() = default;
    // Groups similar patches of the guide tile the processor's buffer holds.
    virtual void matchBlocks() = 0;
    // Replaces the buffer (one plane's tile) by its denoised version, using
    // the groups of the last matchBlocks.
    virtual void denoise(float noiseScale, float s) = 0;

    std::int32_t patchSide = 8;
    std::int32_t step = 5;
    std::int32_t groupSize = 16;
    float noiseScale = 0.010588235f;  // 2.7 / 255
};

// The framework's inner tiles; each outer side grown to
// 2P + 5S * ceil((side + 2(B - P)) / 5S), at least 64, so the span between the
// outermost patch positions is a whole number of aggregation phases.
void denoiseTiling(std::vector<TiledProcessor::tile_t>& tiles, std::int32_t width, std::int32_t rowBegin,
                   std::int32_t rowEnd, std::int32_t maxTileWidth, std::int32_t maxTileHeight, std::int32_t border,
                   std::int32_t patchSide, std::int32_t step);
// The outer side of one axis under the rule above.
std::int32_t denoiseOuterSide(std::int32_t innerSide, std::int32_t border, std::int32_t patchSide, std::int32_t step);

class HIFilterDenoise : public HIFilter {
public:
    // The filter owns none of the planes; destinations may be the sources.
    // The samples of the planes (not the guide's) lie stride floats apart;
    // planesInTurn: see denoiseStridedWithHIFilter.
    HIFilterDenoise(const float* const* sources, const float* guide, float* const* destinations, std::int32_t count,
                    std::int32_t width, std::int32_t height, float strength, std::size_t stride = 1,
                    bool planesInTurn = false);

    std::string name() const override { return "HIFilterDenoise"; }
    void processTile(TiledProcessor::tile_t& tile, TiledProcessor* processor) override;
    // Each processor keeps its own border.
    void prepareProcessor(TiledProcessor*) override {}

    const float* const* sources;
    const float* guide;
    float* const* destinations;
    std::int32_t count;
    float strength;
    std::size_t stride;
    bool planesInTurn;
};

class HIFilterDenoiseFast : public HIFilterDenoise {
public:
    using HIFilterDenoise::HIFilterDenoise;
    std::string name() const override { return "HIFilterDenoiseFast"; }
};

// Register the OpenCL processors of every context and the host processor.
void registerHIFilterDenoise();
void registerHIFilterDenoiseFast();

}  // namespace vusk::hcim
