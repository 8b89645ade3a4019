#include "gpu/HIFilters.h"

#include <tbb/concurrent_queue.h>
#include <tbb/parallel_for.h>
#include <tbb/task_group.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <exception>
#include <mutex>
#include <stdexcept>

#include "core/ClockTicks.h"
#include "frame/ConsoleStream.h"
#include "gpu/CLContext.h"
#include "gpu/CLManagers.h"
#include "gpu/HIFiltersDenoise.h"
#include "gpu/HIFiltersGrain.h"

namespace vusk {

namespace {

// Exists from load, so the first registration can never race its creation.
std::mutex gRegistrationMutex;
// Cleared at tear-down without the mutex, so read and written atomically.
std::atomic<bool> gRegistered{false};

std::mutex& runMutex() {
    static std::mutex mutex;
    return mutex;
}

// Set by start-up, which asks for the registration without making it.
std::atomic<bool> gRegistrationDeferred{false};

}  // namespace

void deferHIFiltersRegistration() { gRegistrationDeferred = true; }

void registerHIFilters(bool force) {
    std::lock_guard lock(gRegistrationMutex);
    gRegistrationDeferred = false;
    if (gRegistered && !force) return;
    gRegistered = true;
    hcim::registerHIFilterDenoise();
    hcim::registerHIFilterDenoiseFast();
    hcim::registerHIFilterGrain();
    hcim::registerHIFilterGrainApply();
}

void unregisterHIFilters() {
    // A deferred registration made nothing there is to clear.
    gRegistrationDeferred = false;
    gRegistered = false;
    hcim::TiledProcessorsManager::instance().clear();
}

bool hiFiltersRegistered() {
    if (gRegistrationDeferred) registerHIFilters(false);
    return gRegistered;
}

namespace hcim {

void makeTiles(std::vector<TiledProcessor::tile_t>& tiles, std::int32_t width, std::int32_t rowBegin,
               std::int32_t rowEnd, std::int32_t maxTileWidth, std::int32_t maxTileHeight, std::int32_t border) {
    tiles.clear();
    const std::int32_t bandHeight = rowEnd - rowBegin;
    if (width <= 0 || bandHeight <= 0 || maxTileWidth <= 0 || maxTileHeight <= 0) return;
    const std::int32_t tw = std::min(width, maxTileWidth);
    const std::int32_t th = std::min(bandHeight, maxTileHeight);
    const std::int32_t nx = (width - 1 + tw) / tw;
    const std::int32_t ny = (bandHeight - 1 + th) / th;
    // 64-bit products: a tall band times its tile count must not wrap.
    auto share = [](std::int32_t total, std::int32_t k, std::int32_t n) {
        return static_cast<std::int32_t>(static_cast<std::int64_t>(total) * k / n);
    };
    tiles.reserve(static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny));
    for (std::int32_t j = 0; j < ny; ++j) {
        const std::int32_t y = rowBegin + share(bandHeight, j, ny);
        const std::int32_t h = rowBegin + share(bandHeight, j + 1, ny) - y;
        for (std::int32_t i = 0; i < nx; ++i) {
            const std::int32_t x = share(width, i, nx);
            const std::int32_t w = share(width, i + 1, nx) - x;
            tiles.push_back({x, y, w, h, x - border, y - border, w + 2 * border, h + 2 * border});
        }
    }
}

void TiledProcessor::makeTiles(std::vector<tile_t>& tiles, std::int32_t width, std::int32_t rowBegin,
                               std::int32_t rowEnd) {
    hcim::makeTiles(tiles, width, rowBegin, rowEnd, maxTileWidth, maxTileHeight, border);
}

void TiledProcessor::beginTile(const tile_t& tile) {
    currentTile = &tile;
    buffer.resize(static_cast<std::size_t>(channels) * static_cast<std::size_t>(tile.outerWidth) *
                  static_cast<std::size_t>(tile.outerHeight));
}

namespace {

// stride: the floats from one source pixel to the next, at least the
// processor's channels (more when the source interleaves other planes).
template <class EdgeIndex>
void loadTileWith(TiledProcessor& processor, const TiledProcessor::tile_t& tile, std::int32_t width,
                  std::int32_t height, const float* source, EdgeIndex indexOf, std::size_t stride) {
    const std::size_t channels = static_cast<std::size_t>(processor.channels);
    const std::size_t rowFloats = channels * static_cast<std::size_t>(tile.outerWidth);
    processor.buffer.resize(rowFloats * static_cast<std::size_t>(tile.outerHeight));
    // The columns inside the image are one contiguous copy (sample by sample
    // when interleaved); only the border columns are taken one by one.
    const std::int32_t firstInside = std::clamp(-tile.outerX, 0, tile.outerWidth);
    const std::int32_t endInside = std::clamp(width - tile.outerX, firstInside, tile.outerWidth);
    for (std::int32_t r = 0; r < tile.outerHeight; ++r) {
        const std::int32_t sy = indexOf(tile.outerY + r, height);
        const float* sourceRow = source + static_cast<std::size_t>(sy) * static_cast<std::size_t>(width) * stride;
        float* out = processor.buffer.data() + static_cast<std::size_t>(r) * rowFloats;
        auto copyPixel = [&](std::int32_t c, std::int32_t sx) {
            std::memcpy(out + static_cast<std::size_t>(c) * channels, sourceRow + static_cast<std::size_t>(sx) * stride,
                        channels * sizeof(float));
        };
        for (std::int32_t c = 0; c < firstInside; ++c) copyPixel(c, indexOf(tile.outerX + c, width));
        if (endInside > firstInside && stride == channels)
            std::memcpy(out + static_cast<std::size_t>(firstInside) * channels,
                        sourceRow + static_cast<std::size_t>(tile.outerX + firstInside) * channels,
                        static_cast<std::size_t>(endInside - firstInside) * channels * sizeof(float));
        else
            for (std::int32_t c = firstInside; c < endInside; ++c) copyPixel(c, tile.outerX + c);
        for (std::int32_t c = endInside; c < tile.outerWidth; ++c) copyPixel(c, indexOf(tile.outerX + c, width));
        if (processor.isCanceled()) throw ImageProcessingStatus::cancelException{};
    }
}

}  // namespace

void loadTileMirrored(TiledProcessor& processor, const TiledProcessor::tile_t& tile, std::int32_t width,
                      std::int32_t height, const float* source) {
    loadTileWith(processor, tile, width, height, source, mirrorIndex, static_cast<std::size_t>(processor.channels));
}

void loadTileMirrored(TiledProcessor& processor, const TiledProcessor::tile_t& tile, std::int32_t width,
                      std::int32_t height, const float* source, std::size_t stride) {
    loadTileWith(processor, tile, width, height, source, mirrorIndex, stride);
}

void loadTileReplicated(TiledProcessor& processor, const TiledProcessor::tile_t& tile, std::int32_t width,
                        std::int32_t height, const float* source) {
    loadTileWith(processor, tile, width, height, source, edgeIndex, static_cast<std::size_t>(processor.channels));
}

TiledProcessorCL::TiledProcessorCL(std::shared_ptr<CLContext> clContext) : context(std::move(clContext)) {}

void TiledProcessorCL::initBuffers() {
    constexpr std::int32_t kDeviceTileSide = 2048;
    maxTileWidth = kDeviceTileSide;
    maxTileHeight = kDeviceTileSide;
    deviceBuffer = CLBuffer();
    deviceBuffer =
        CLBuffer(*context, std::size_t{kDeviceTileSide} * kDeviceTileSide * sizeof(float), CL_MEM_READ_WRITE);
}

void TiledProcessorCL::releaseBuffers() { deviceBuffer = CLBuffer(); }

std::shared_ptr<CLKernel> TiledProcessorCL::loadKernel(const CLKernelDesc& desc) const {
    std::shared_ptr<CLKernel> kernel = context->kernelFromSource(desc.source, "process");
    const std::size_t wanted = static_cast<std::size_t>(std::max(desc.localWidth, 0)) *
                               static_cast<std::size_t>(std::max(desc.localHeight, 0));
    if (wanted > context->getKernelWorkGroupSize(*kernel)) throw std::runtime_error("Cannot init OpenCL device");
    return kernel;
}

void HIFilter::process(ImageProcessingStatus* status) {
    std::lock_guard lock(runMutex());
    // Isolated: while this thread waits inside the run, holding the locks, it
    // must not pick up a foreign task that would ask for them again.
    tbb::this_task_arena::isolate([&] {
        TiledProcessorsManager::instance().process(
            name(), width, height, [this](TiledProcessor* processor) { prepareProcessor(processor); },
            [this](TiledProcessor* processor, TiledProcessor::tile_t& tile) { processTile(tile, processor); }, status);
    });
}

void HIFilter::prepareProcessor(TiledProcessor* processor) { processor->setBorder(border); }

TiledProcessorsManager& TiledProcessorsManager::instance() {
    static TiledProcessorsManager manager;
    return manager;
}

void TiledProcessorsManager::registerFilter(const std::string& name, CLProcessorFactory makeCL,
                                            CPUProcessorFactory makeCPU) {
    // An empty factory: the filter has no OpenCL processor.
    if (makeCL) {
        try {
            CLContextsManager& contexts = CLContextsManager::instance();
            const std::size_t count = contexts.contexts().size();
            for (std::size_t i = 0; i < count; ++i) {
                try {
                    addProcessor(name, makeCL(contexts.getNextContext()));
                } catch (const std::exception& e) {
                    consoleStream << e.what() << "\n";
                }
            }
        } catch (const std::exception& e) {
            consoleStream << e.what() << "\n";
        }
    }
    addProcessor(name, makeCPU());
    consoleStream << "HIFilter registered: '" << name << "'\n";
}

void TiledProcessorsManager::addProcessor(const std::string& name, std::shared_ptr<TiledProcessor> processor) {
    std::lock_guard lock(mutex_);
    registry_[name].push_back(std::move(processor));
}

std::vector<std::shared_ptr<TiledProcessor>> TiledProcessorsManager::getProcessors(const std::string& name) const {
    std::lock_guard lock(mutex_);
    const auto found = registry_.find(name);
    return found == registry_.end() ? std::vector<std::shared_ptr<TiledProcessor>>{} : found->second;
}

std::size_t TiledProcessorsManager::workingProcessorCount(const std::string& name) const {
    std::lock_guard lock(mutex_);
    const auto found = registry_.find(name);
    if (found == registry_.end()) return 0;
    const auto& list = found->second;
    const auto hostCount = static_cast<std::size_t>(
        std::count_if(list.begin(), list.end(), [](const auto& processor) { return processor->isCPU(); }));
    return hostCount < list.size() ? list.size() - hostCount : hostCount;
}

void TiledProcessorsManager::clear() {
    std::lock_guard lock(mutex_);
    registry_.clear();
}

namespace {

struct ProcessorJob {
    std::int32_t rowBegin = 0;
    std::int32_t rowEnd = 0;
    std::shared_ptr<TiledProcessor> processor;
    bool done = false;
    bool canceled = false;
};

// The tiles of a band as a grid, row after row: columns 0 when they do not
// lie so, or when a tile's outer rectangle reaches past its neighbours.
struct TileGrid {
    std::size_t columns = 0;
    std::size_t rows = 0;
};

TileGrid tileGrid(const std::vector<TiledProcessor::tile_t>& tiles) {
    if (tiles.empty()) return {};
    std::size_t columns = 0;
    while (columns < tiles.size() && tiles[columns].y == tiles[0].y) ++columns;
    if (tiles.size() % columns != 0) return {};
    const std::size_t rows = tiles.size() / columns;
    std::int32_t reach = 0, narrowest = tiles[0].width, lowest = tiles[0].height;
    for (std::size_t k = 0; k < tiles.size(); ++k) {
        const TiledProcessor::tile_t& t = tiles[k];
        const TiledProcessor::tile_t& rowStart = tiles[k - k % columns];
        if (t.y != rowStart.y || t.height != rowStart.height) return {};
        reach = std::max({reach, t.x - t.outerX, t.outerX + t.outerWidth - t.x - t.width, t.y - t.outerY,
                          t.outerY + t.outerHeight - t.y - t.height});
        narrowest = std::min(narrowest, t.width);
        lowest = std::min(lowest, t.height);
    }
    // Mirrored or clamped reads past the image's edge land within the reach
    // of that edge, in the tile itself or a neighbour.
    if ((columns > 1 && narrowest < reach) || (rows > 1 && lowest < reach)) return {};
    return {columns, rows};
}

// Works every tile through work once the tile to its left and the one above
// and to its right (above, in the last column) are done. All tiles before a
// tile in row order that it overlaps come before it that way, and each tile
// after it that it overlaps waits for it. A tile that throws starts no
// other; the first exception reaches the caller after the started ones end.
template <typename Work>
void runTilesSideBySide(std::vector<TiledProcessor::tile_t>& tiles, const TileGrid& grid, Work work) {
    const std::size_t columns = grid.columns, rows = grid.rows;
    std::vector<std::atomic<int>> waiting(tiles.size());
    for (std::size_t k = 0; k < tiles.size(); ++k) waiting[k] = (k % columns > 0 ? 1 : 0) + (k / columns > 0 ? 1 : 0);
    tbb::task_group group;
    std::function<void(std::size_t)> start = [&](std::size_t k) {
        group.run([&, k] {
            work(tiles[k]);
            const std::size_t i = k % columns, j = k / columns;
            auto release = [&](std::size_t next) {
                if (waiting[next].fetch_sub(1) == 1) start(next);
            };
            if (i + 1 < columns) release(k + 1);
            if (j + 1 < rows) {
                if (i > 0) release(k + columns - 1);
                if (i + 1 == columns) release(k + columns);
            }
        });
    };
    start(0);
    group.wait();
}

// The tiles of one band through processor: side by side in its tile
// workers where it has them and the tiles lie in a grid, else one after
// another in the processor itself.
void workTiles(TiledProcessor& processor, std::vector<TiledProcessor::tile_t>& tiles,
               const std::function<void(TiledProcessor*)>& prepare,
               const std::function<void(TiledProcessor*, TiledProcessor::tile_t&)>& tile,
               ImageProcessingStatus* status) {
    const TileGrid grid = tileGrid(tiles);
    if (grid.columns == 0 || tiles.size() < 2 || processor.tileWorker() == nullptr) {
        for (TiledProcessor::tile_t& t : tiles) {
            processor.beginTile(t);
            tile(&processor, t);
            processor.endTile();
        }
        return;
    }
    // Workers go back to a list when their tile is done, so that the next
    // tile reuses one with its buffers.
    tbb::concurrent_queue<std::shared_ptr<TiledProcessor>> idle;
    runTilesSideBySide(tiles, grid, [&](TiledProcessor::tile_t& t) {
        std::shared_ptr<TiledProcessor> worker;
        if (!idle.try_pop(worker)) {
            worker = processor.tileWorker();
            prepare(worker.get());
            worker->setStatus(status);
        }
        worker->beginTile(t);
        tile(worker.get(), t);
        worker->endTile();
        idle.push(std::move(worker));
    });
}

void runProcessorJob(ProcessorJob& job, std::int32_t width, const std::function<void(TiledProcessor*)>& prepare,
                     const std::function<void(TiledProcessor*, TiledProcessor::tile_t&)>& tile,
                     ImageProcessingStatus* status) {
    std::shared_ptr<TiledProcessor> processor = job.processor;
    job.done = false;
    try {
        prepare(processor.get());
        processor->setStatus(status);
        std::vector<TiledProcessor::tile_t> tiles;
        processor->makeTiles(tiles, width, job.rowBegin, job.rowEnd);
        const double t0 = clockTicks();
        double pixels = 0.0;
        for (const TiledProcessor::tile_t& t : tiles)
            pixels += static_cast<double>(t.outerWidth) * static_cast<double>(t.outerHeight);
        workTiles(*processor, tiles, prepare, tile, status);
        // A job without rows measured nothing: it keeps the figure of its last
        // real run, or every later band of it would stay empty.
        if (pixels > 0.0) processor->performance = pixels / std::max(clockTicks() - t0, 1e-5);
        processor->finish();
        job.done = true;
    } catch (const std::exception& e) {
        processor->endTile();
        consoleStream << "TiledProcessorsManager processor '" << processor->name << "' exception->" << e.what() << "\n";
    } catch (const ImageProcessingStatus::cancelException&) {
        processor->endTile();
        job.canceled = true;
    } catch (...) {
        processor->endTile();
        consoleStream << "Unknown TiledProcessorsManager processor '" << processor->name << "' exception\n";
    }
}

// Bands proportional to the measured throughputs; equal shares when the
// figures cannot be used (all zero, or not finite).
void assignBands(std::vector<ProcessorJob>& jobs, std::int32_t height) {
    std::vector<double> weights(jobs.size() + 1, 0.0);
    for (std::size_t k = 0; k < jobs.size(); ++k) {
        const double p = jobs[k].processor->performance;
        consoleStream << "performance: " << p << " " << jobs[k].processor->name << "\n";
        weights[k + 1] = weights[k] + (std::isfinite(p) && p > 0.0 ? p : 0.0);
    }
    const bool usable = weights.back() > 0.0 && std::isfinite(weights.back());
    if (!usable)
        for (std::size_t k = 0; k <= jobs.size(); ++k) weights[k] = static_cast<double>(k);
    const double total = weights.back();
    for (std::size_t k = 0; k < jobs.size(); ++k) {
        jobs[k].rowBegin = static_cast<std::int32_t>(weights[k] / total * height);
        jobs[k].rowEnd = k + 1 == jobs.size() ? height : static_cast<std::int32_t>(weights[k + 1] / total * height);
    }
}

}  // namespace

void HIFilter::processAlone(const TiledProcessor& prototype, ImageProcessingStatus* status) {
    const std::shared_ptr<TiledProcessor> worker = prototype.tileWorker();
    if (worker == nullptr) throw std::logic_error("HIFilter: processor '" + prototype.name + "' has no tile workers");
    prepareProcessor(worker.get());
    worker->setStatus(status);
    std::vector<TiledProcessor::tile_t> tiles;
    worker->makeTiles(tiles, width, 0, height);
    workTiles(
        *worker, tiles, [this](TiledProcessor* processor) { prepareProcessor(processor); },
        [this](TiledProcessor* processor, TiledProcessor::tile_t& tile) { processTile(tile, processor); }, status);
    worker->finish();
}

void TiledProcessorsManager::process(const std::string& name, std::int32_t width, std::int32_t height,
                                     std::function<void(TiledProcessor*)> prepare,
                                     std::function<void(TiledProcessor*, TiledProcessor::tile_t&)> tile,
                                     ImageProcessingStatus* status) {
    std::vector<std::shared_ptr<TiledProcessor>>* list = nullptr;
    {
        std::lock_guard lock(mutex_);
        list = &registry_.at(name);
    }
    const auto noneLeft = [&name] {
        return std::runtime_error("TiledProcessorsManager: no processor left for '" + name + "'");
    };
    for (;;) {
        std::vector<ProcessorJob> jobs;
        {
            std::lock_guard lock(mutex_);
            // An emptied list means every processor failed before: the output
            // would never be written, which must not pass as success.
            if (list->empty()) throw noneLeft();
            consoleStream << "Process " << list->size() << " items\n";
            for (const auto& processor : *list) jobs.push_back({0, 0, processor, false, false});
        }
        const bool anyDevice =
            std::any_of(jobs.begin(), jobs.end(), [](const ProcessorJob& job) { return !job.processor->isCPU(); });
        if (anyDevice) std::erase_if(jobs, [](const ProcessorJob& job) { return job.processor->isCPU(); });
        assignBands(jobs, height);

        tbb::parallel_for(std::size_t{0}, jobs.size(),
                          [&](std::size_t k) { runProcessorJob(jobs[k], width, prepare, tile, status); });

        bool restart = false;
        bool canceled = false;
        {
            std::lock_guard lock(mutex_);
            for (const ProcessorJob& job : jobs) {
                if (job.done) continue;
                if (job.canceled) {
                    canceled = true;
                    continue;
                }
                consoleStream << "TiledProcessorsManager processor invalidated: '" << job.processor->name << "'\n";
                const auto before = list->size();
                std::erase(*list, job.processor);
                restart = restart || list->size() != before;
            }
        }
        if (canceled) throw ImageProcessingStatus::cancelException{};
        if (!restart) {
            double best = 0.0;
            for (const ProcessorJob& job : jobs) best = std::max(best, job.processor->performance);
            for (const ProcessorJob& job : jobs)
                consoleStream << "performance: " << job.processor->performance << " ("
                              << (best > 0.0 ? job.processor->performance / best * 100.0 : 0.0) << "%) "
                              << job.processor->name << "\n";
            return;
        }
        consoleStream << "TiledProcessorsManager process restaring after processors invalidation\n";
    }
}

}  // namespace hcim

}  // namespace vusk
