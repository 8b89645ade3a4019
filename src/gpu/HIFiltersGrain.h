// Film grain on the tiled framework: the filter that makes the noise map of a
// processed image and the one that lays shaped grain over an image, the work
// interfaces their processors offer, and the entries callers use.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/Types.h"
#include "gpu/HIFilters.h"

namespace vusk {

// Serialises every grain run, making and applying alike.
extern std::mutex grainFilterMutex;

// Fills grain (processedSize.width x processedSize.height floats) with the
// noise of processedRect of a source of imageSize, as the effect's host path.
void makeGrainWithHIFilter(float* grain, _Size<int> processedSize, _Size<int> imageSize,
                           const _Rect<int>* processedRect);
// dst = src (RGB floats, imageSize) with grain shaped by grainRadius and the
// roughness curve, soft-light blended by amount over src box-blurred by
// blurRadius (a box of 2 trunc(blurRadius) + 1 pixels a side, edges
// replicated, as the effect's path on the cores takes it). The shaped grain
// is stretched to [0, 1] by its range over the whole image (a flat grain is
// neutral 0.5), so the result does not depend on the tiling or the
// processor. dst must not overlap src.
void applyGrainWithHIFilter(const float* src, float* dst, const float* grain, _Size<int> imageSize, float amount,
                            float size, float roughness, float zoom, float grainRadius, float blurRadius);

namespace hcim {

// Odd side, side x side row-major weights summing to 1.
struct GaussNucleus {
    std::int32_t side = 1;
    std::vector<float> weights{1.0f};
};

// The largest radius the device nucleus buffer has room for.
constexpr float kMaxGrainRadius = 511.0f;

// The Gaussian of radius s (standard deviation about 0.26 s) on a side of
// 2 ceil(s) + 1; a radius of 0 or less (or NaN) is the single weight 1.
GaussNucleus makeGaussNucleus(float s);

// The shaped grain at (x, y) of a plane read through read(x, y): the nucleus
// centred there, columns in the outer loop.
template <class Read>
float shapedGrainAt(const GaussNucleus& nucleus, std::int32_t x, std::int32_t y, Read&& read) {
    const std::int32_t r = nucleus.side / 2;
    float sum = 0.0f;
    for (std::int32_t xx = -r; xx <= r; ++xx)
        for (std::int32_t yy = -r; yy <= r; ++yy)
            sum += read(x + xx, y + yy) * nucleus.weights[static_cast<std::size_t>((r + yy) * nucleus.side + r + xx)];
    return sum;
}

// The minimum and maximum of the shaped grain over a whole width x height
// plane, edges replicated as the tiles load them.
std::pair<float, float> shapedGrainRange(const float* grain, std::int32_t width, std::int32_t height,
                                         const GaussNucleus& nucleus);

struct ITiledProcessorGrain {
    virtual ~ITiledProcessorGrain() = default;
    // Fills the processor's buffer with the noise of its current tile.
    virtual void generate() = 0;

    std::int32_t imgWidth = 0;
    std::int32_t imgHeight = 0;
    std::int32_t processedWidth = 0;
    std::int32_t processedHeight = 0;
    _Rect<int> processedRect;
};

// Half the side of the box that softens the image under the grain: the
// radius truncated, as on the cores.
inline std::int32_t boxHalfSide(float blurRadius) { return static_cast<std::int32_t>(blurRadius); }

struct ITiledProcessorGrainApply {
    virtual ~ITiledProcessorGrainApply() = default;
    // outputTile (inner rectangle, RGB) from buffer (outer RGB), grainTile
    // (outer, already stretched) and the nucleus.
    virtual void apply() = 0;

    float amount = 0.0f;
    float size = 0.0f;
    float roughness = 0.0f;
    float zoom = 1.0f;
    float blurRadius = 0.0f;
    float grainRadius = 0.0f;
    std::vector<float> grainTile;
    std::vector<float> outputTile;
    GaussNucleus nucleus;
};

// Both appliers' tile start: the outer RGB buffer, the outer grain and the
// inner RGB result sized for the tile.
void beginGrainApplyTile(TiledProcessor& processor, ITiledProcessorGrainApply& applier,
                         const TiledProcessor::tile_t& tile);

class HIFilterGrain : public HIFilter {
public:
    HIFilterGrain(std::int32_t w, std::int32_t h) : HIFilter(w, h) {}
    std::string name() const override { return "HIFilterGrain"; }
    void processTile(TiledProcessor::tile_t& tile, TiledProcessor* processor) override;
    // The processors keep the border 0 they were made with.
    void prepareProcessor(TiledProcessor*) override {}

    float* grain = nullptr;
    std::int32_t imgWidth = 0;
    std::int32_t imgHeight = 0;
    _Rect<int> processedRect;
};

class HIFilterGrainApply : public HIFilter {
public:
    HIFilterGrainApply(std::int32_t w, std::int32_t h) : HIFilter(w, h) {}
    std::string name() const override { return "HIFilterGrainApply"; }
    void processTile(TiledProcessor::tile_t& tile, TiledProcessor* processor) override;

    const float* src = nullptr;
    float* dst = nullptr;
    const float* grain = nullptr;
    float amount = 0.0f;
    float size = 0.0f;
    float roughness = 0.0f;
    float zoom = 1.0f;
    float grainRadius = 0.0f;
    float blurRadius = 0.0f;
    // The grain is loaded as (g - grainLow) * grainScale + grainOffset.
    float grainLow = 0.0f;
    float grainScale = 1.0f;
    float grainOffset = 0.0f;
};

void registerHIFilterGrain();
void registerHIFilterGrainApply();

}  // namespace hcim

}  // namespace vusk
