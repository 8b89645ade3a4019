#include "gpu/HIFiltersDenoise.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/MemoryManager.h"
#include "filters/HIFilterDenoise.h"
#include "gpu/TiledProcessorDenoiseCPU.h"
#include "gpu/TiledProcessorDenoiseWHTOCL.h"

namespace vusk::hcim {

std::int32_t denoiseOuterSide(std::int32_t innerSide, std::int32_t border, std::int32_t patchSide, std::int32_t step) {
    constexpr std::int32_t kMinimumSide = 64;
    const std::int32_t phase = 5 * step;
    const std::int32_t side = 2 * patchSide + phase * ((innerSide + 2 * (border - patchSide) + phase - 1) / phase);
    return std::max(side, kMinimumSide);
}

void denoiseTiling(std::vector<TiledProcessor::tile_t>& tiles, std::int32_t width, std::int32_t rowBegin,
                   std::int32_t rowEnd, std::int32_t maxTileWidth, std::int32_t maxTileHeight, std::int32_t border,
                   std::int32_t patchSide, std::int32_t step) {
    makeTiles(tiles, width, rowBegin, rowEnd, maxTileWidth, maxTileHeight, border);
    for (TiledProcessor::tile_t& tile : tiles) {
        tile.outerWidth = denoiseOuterSide(tile.width, border, patchSide, step);
        tile.outerHeight = denoiseOuterSide(tile.height, border, patchSide, step);
    }
}

HIFilterDenoise::HIFilterDenoise(const float* const* sourcePlanes, const float* guidePlane,
                                 float* const* destinationPlanes, std::int32_t planeCount, std::int32_t w,
                                 std::int32_t h, float denoiseStrength, std::size_t planeStride, bool inTurn)
    : HIFilter(w, h),
      sources(sourcePlanes),
      guide(guidePlane),
      destinations(destinationPlanes),
      count(planeCount),
      strength(denoiseStrength),
      stride(planeStride),
      planesInTurn(inTurn) {}

void HIFilterDenoise::processTile(TiledProcessor::tile_t& tile, TiledProcessor* processor) {
    auto* dn = dynamic_cast<ITiledProcessorDenoise*>(processor);
    if (dn == nullptr) throw std::runtime_error("processor '" + processor->name + "' cannot denoise");
    const float s = strength * 100.0f;
    loadTileMirrored(*processor, tile, width, height, guide);
    dn->matchBlocks();
    const std::size_t b = static_cast<std::size_t>(processor->border);
    auto denoisePlane = [&](TiledProcessor& p, ITiledProcessorDenoise& d, std::int32_t i) {
        loadTileMirrored(p, tile, width, height, sources[i], stride);
        d.denoise(d.noiseScale, s);
        const std::size_t rowFloats = static_cast<std::size_t>(tile.outerWidth);
        for (std::int32_t r = 0; r < tile.height; ++r) {
            float* to = destinations[i] + ((static_cast<std::size_t>(tile.y + r) * static_cast<std::size_t>(width)) +
                                           static_cast<std::size_t>(tile.x)) *
                                              stride;
            const float* from = p.buffer.data() + (b + static_cast<std::size_t>(r)) * rowFloats + b;
            if (stride == 1) {
                std::memcpy(to, from, static_cast<std::size_t>(tile.width) * sizeof(float));
            } else {
                for (std::int32_t x = 0; x < tile.width; ++x) to[static_cast<std::size_t>(x) * stride] = from[x];
            }
        }
    };
    // The planes of a tile are apart when none reads what another writes;
    // then the host denoises them side by side, each in a worker of its own,
    // unless the caller asks for them in turn where the tile has neighbours
    // (the other tiles and each plane's own parallel loops then keep the
    // threads busy).
    bool apart = count > 1;
    for (std::int32_t i = 0; i < count && apart; ++i)
        for (std::int32_t k = 0; k < count && apart; ++k) apart = i == k || sources[i] != destinations[k];
    const bool alone = tile.width == width && tile.height == height;
    auto* host = dynamic_cast<TiledProcessorDenoiseCPU*>(processor);
    if (apart && (alone || !planesInTurn) && host != nullptr) {
        host->preparePlaneWorkers(static_cast<std::size_t>(count - 1));
        tbb::parallel_for(std::int32_t{0}, count, [&](std::int32_t i) {
            TiledProcessorDenoiseCPU& worker = i == 0 ? *host : *host->planeWorkers[static_cast<std::size_t>(i - 1)];
            denoisePlane(worker, worker, i);
        });
        return;
    }
    for (std::int32_t i = 0; i < count; ++i) denoisePlane(*processor, *dn, i);
}

void registerHIFilterDenoise() {
    TiledProcessorsManager::instance().registerFilter(
        "HIFilterDenoise",
        [](std::shared_ptr<CLContext> context) {
            return std::make_shared<TiledProcessorDenoiseWHTOCL>(std::move(context), false);
        },
        [] { return std::make_shared<TiledProcessorDenoiseCPU>(); });
}

void registerHIFilterDenoiseFast() {
    TiledProcessorsManager::instance().registerFilter(
        "HIFilterDenoiseFast",
        [](std::shared_ptr<CLContext> context) {
            return std::make_shared<TiledProcessorDenoiseWHTFastOCL>(std::move(context));
        },
        [] { return std::make_shared<TiledProcessorDenoiseCPU>(); });
}

namespace {

// One run. A lone host processor is only read: the run works in workers of
// its own and needs no lock, so runs side by side do not wait for each other.
// Otherwise the processors are shared and the run holds the entry's lock;
// planes that are also written are read from a copy when several processors
// work at once: a tile near a band edge would otherwise read rows another
// processor is writing.
void runDenoise(const float* const* sources, std::size_t stride, const float* guide, float* const* destinations,
                int count, int width, int height, float strength, bool fast, bool planesInTurn,
                ImageProcessingStatus* status);

// A run over interleaved planes that the shared processors take packed: the
// planes are taken apart into packed copies, denoised there and put back.
void runDenoisePacked(const float* const* sources, std::size_t stride, const float* guide, float* const* destinations,
                      int count, int width, int height, float strength, bool fast, ImageProcessingStatus* status) {
    const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    std::vector<std::unique_ptr<PoolBlock>> blocks;
    const auto block = [&] {
        blocks.push_back(std::make_unique<PoolBlock>(n * sizeof(float)));
        return blocks.back()->as<float>();
    };
    // A plane denoised in place stays in place in its copy.
    std::vector<float*> from, to;
    for (int i = 0; i < count; ++i) {
        from.push_back(block());
        for (std::size_t k = 0; k < n; ++k) from.back()[k] = sources[i][k * stride];
        to.push_back(sources[i] == destinations[i] ? from.back() : block());
    }
    runDenoise(from.data(), 1, guide, to.data(), count, width, height, strength, fast, false, status);
    for (std::size_t i = 0; i < to.size(); ++i)
        for (std::size_t k = 0; k < n; ++k) destinations[i][k * stride] = to[i][k];
}

void runDenoise(const float* const* sources, std::size_t stride, const float* guide, float* const* destinations,
                int count, int width, int height, float strength, bool fast, bool planesInTurn,
                ImageProcessingStatus* status) {
    registerHIFilters(false);
    const std::string name = fast ? "HIFilterDenoiseFast" : "HIFilterDenoise";
    const auto processors = TiledProcessorsManager::instance().getProcessors(name);
    if (processors.size() == 1 && processors.front()->isCPU() && processors.front()->tileWorker() != nullptr) {
        // The planes are read in place, as by a lone processor of the shared
        // run.
        // The tiles' sums are pool blocks of a few megabytes, which the C
        // library places in its heaps like the tile workers' buffers, freed
        // on the threads that worked them: both go back when the run ends,
        // or the next pass (a larger level) would run beside their pages.
        // A stopped run gives them back too.
        struct ReleaseAfterRun {
            MemoryManager& pool;
            std::uint64_t mark;
            ~ReleaseAfterRun() {
                pool.releaseIdleBlocksHandedOutSince(mark);
                MemoryManager::releaseFreeHeapPages();
            }
        } release{*MemoryManager::instance(), MemoryManager::instance()->handedOutSoFar()};
        HIFilterDenoise filter(sources, guide, destinations, count, width, height, strength, stride, planesInTurn);
        filter.processAlone(*processors.front(), status);
        return;
    }
    if (stride != 1) {
        runDenoisePacked(sources, stride, guide, destinations, count, width, height, strength, fast, status);
        return;
    }
    std::lock_guard lock(denoiseFilterMutex());
    auto written = [&](const float* plane) {
        return std::any_of(destinations, destinations + std::max(count, 0),
                           [plane](const float* d) { return d == plane; });
    };
    std::vector<const float*> readPlanes(sources, sources + std::max(count, 0));
    const float* readGuide = guide;
    std::vector<std::unique_ptr<PoolBlock>> copies;
    const std::size_t bytes =
        static_cast<std::size_t>(std::max(width, 0)) * static_cast<std::size_t>(std::max(height, 0)) * sizeof(float);
    if (bytes > 0 && TiledProcessorsManager::instance().workingProcessorCount(name) > 1) {
        auto copyOf = [&](const float* plane) {
            copies.push_back(std::make_unique<PoolBlock>(bytes, PoolBlock::InIdleBlock{}));
            std::memcpy(copies.back()->as<float>(), plane, bytes);
            return static_cast<const float*>(copies.back()->as<float>());
        };
        for (const float*& plane : readPlanes)
            if (written(plane)) plane = copyOf(plane);
        if (written(readGuide)) readGuide = copyOf(readGuide);
    }
    if (fast) {
        HIFilterDenoiseFast filter(readPlanes.data(), readGuide, destinations, count, width, height, strength);
        filter.process(status);
    } else {
        HIFilterDenoise filter(readPlanes.data(), readGuide, destinations, count, width, height, strength);
        filter.process(status);
    }
}

[[maybe_unused]] const bool kHooked = (setHIFilterDenoiseRun(runDenoise), true);

}  // namespace

}  // namespace vusk::hcim
