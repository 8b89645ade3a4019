// The tiled processing framework: filters that work an image in rectangular
// tiles on several processors at once (one per OpenCL context plus one on the
// host), and the registry that holds those processors by filter name.
//
// A run (HIFilter::process) cuts the rows into one band per processor, sized
// by the throughput each showed last time, works every band in its own TBB
// task, tile by tile, and measures again. A processor with tile workers works
// a tile as soon as the tiles before it whose pixels it reads or whose reads
// it writes are done: the left one and the upper right one (a tile reaches
// only its neighbours), so each tile sees the pixels it would see one tile
// after another. Host processors work only while no
// OpenCL processor of that name is registered. A processor whose job fails is
// dropped for good and the image is worked again by the others; when none is
// left the run throws, so an incomplete image is never reported as done. A
// cancellation is not a failure: it drops nothing and leaves the run after
// every job has ended.
//
// Lock order: a filter entry's own mutex, then the registration mutex (inside
// registerHIFilters), then the run mutex (held by HIFilter::process).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/ImageProcessingStatus.h"
#include "gpu/CLRuntime.h"

namespace vusk {

class CLContext;

// Registers the tiled filters (denoise, fast denoise, then the grain filters)
// unless already registered, or again when force is set. The flag is set
// before the registrations, so a registration that throws leaves it set.
void registerHIFilters(bool force);
// What start-up calls in place of registerHIFilters(false): the registration
// is asked for but made by the first that reads the registry through
// registerHIFilters or hiFiltersRegistered. Enumerating the OpenCL devices
// loads the drivers and their compilers, a few tenths of a second that also
// hold the loader's lock the codecs' modules wait for; a run without a tiled
// filter need not spend them.
void deferHIFiltersRegistration();
// Empties the registry and clears the registered flag; not while a run works.
void unregisterHIFilters();
// Makes a deferred registration first.
bool hiFiltersRegistered();

namespace hcim {

struct TiledProcessor {
    struct tile_t {
        std::int32_t x = 0;  // inner rectangle: the part of the output the tile makes
        std::int32_t y = 0;
        std::int32_t width = 0;
        std::int32_t height = 0;
        std::int32_t outerX = 0;  // x minus the border, may be negative
        std::int32_t outerY = 0;
        std::int32_t outerWidth = 0;  // width plus twice the border (or a filter's own rule)
        std::int32_t outerHeight = 0;
        bool operator==(const tile_t&) const = default;
    };

    std::string name;
    double performance = 1.0;  // outer pixels per clock tick on the last run
    const tile_t* currentTile = nullptr;
    std::vector<float> buffer;  // the host tile, channels floats per pixel, row length outerWidth
    std::int32_t border = 0;
    std::int32_t maxTileWidth = 1024;
    std::int32_t maxTileHeight = 1024;
    std::int32_t channels = 1;
    ImageProcessingStatus* status = nullptr;  // the caller's, not owned; may be null

    virtual ~TiledProcessor() = default;
    virtual bool isCPU() const { return false; }
    virtual void setStatus(ImageProcessingStatus* s) { status = s; }
    // Inner rectangles covering columns 0 .. width-1 of rows [rowBegin, rowEnd),
    // outer rectangles grown by the border on every side.
    virtual void makeTiles(std::vector<tile_t>& tiles, std::int32_t width, std::int32_t rowBegin, std::int32_t rowEnd);
    virtual void beginTile(const tile_t& tile);
    virtual void endTile() { currentTile = nullptr; }
    virtual void finish() {}
    virtual void setBorder(std::int32_t b) { border = b; }
    // A processor that can work several tiles of its band at once gives a
    // fresh one of its kind for each tile: its settings, its own buffers.
    // Null (the default): the tiles are worked one after another.
    virtual std::shared_ptr<TiledProcessor> tileWorker() const { return nullptr; }

    // True when the caller's cancel flag is raised.
    bool isCanceled() const { return status != nullptr && status->isCanceled(); }
};

// What an OpenCL processor builds its kernels from: the source's row name and
// the work-group size it launches with.
struct CLKernelDesc {
    std::string source;
    std::int32_t localWidth = 0;
    std::int32_t localHeight = 0;
};

struct TiledProcessorCL : TiledProcessor {
    explicit TiledProcessorCL(std::shared_ptr<CLContext> clContext);

    // Raises the tile limits to 2048 and makes one 2048 x 2048 float plane.
    virtual void initBuffers();
    virtual void releaseBuffers();

    // The kernel "process" of the source; throws std::runtime_error
    // "Cannot init OpenCL device" when the device cannot run a work-group of
    // the described size.
    std::shared_ptr<CLKernel> loadKernel(const CLKernelDesc& desc) const;

    std::shared_ptr<CLContext> context;
    CLBuffer deviceBuffer;
};

class HIFilter {
public:
    HIFilter(std::int32_t w, std::int32_t h) : width(w), height(h) {}
    virtual ~HIFilter() = default;

    // The registry key the filter's processors were registered under.
    virtual std::string name() const = 0;
    // Works the whole image under the run mutex; status may be null.
    virtual void process(ImageProcessingStatus* status);
    // Works the whole image as one band in tile workers of prototype, which
    // it only reads, without the run mutex: calls of this kind do not wait
    // for each other. What the tiles throw reaches the caller. Throws
    // std::logic_error when prototype has no tile workers.
    void processAlone(const TiledProcessor& prototype, ImageProcessingStatus* status);
    virtual void processTile(TiledProcessor::tile_t& tile, TiledProcessor* processor) = 0;
    // Once per processor and pass, before its first tile: hands over the border.
    virtual void prepareProcessor(TiledProcessor* processor);

    std::int32_t width;
    std::int32_t height;
    std::int32_t border = 0;
};

using CLProcessorFactory = std::function<std::shared_ptr<TiledProcessor>(std::shared_ptr<CLContext>)>;
using CPUProcessorFactory = std::function<std::shared_ptr<TiledProcessor>()>;

class TiledProcessorsManager {
public:
    static TiledProcessorsManager& instance();

    // One processor per OpenCL context (a context whose processor cannot be
    // made is skipped with a console line), then the host processor; a throw
    // of the host factory passes to the caller.
    void registerFilter(const std::string& name, CLProcessorFactory makeCL, CPUProcessorFactory makeCPU);
    void addProcessor(const std::string& name, std::shared_ptr<TiledProcessor> processor);
    std::vector<std::shared_ptr<TiledProcessor>> getProcessors(const std::string& name) const;
    // How many processors a run of the name would use now: the OpenCL ones
    // when there are any, else the host ones.
    std::size_t workingProcessorCount(const std::string& name) const;
    void clear();

    // Runs one filter over width x height. Throws std::out_of_range for a name
    // never registered, std::runtime_error when every processor failed, and
    // rethrows a cancellation after all jobs have ended.
    void process(const std::string& name, std::int32_t width, std::int32_t height,
                 std::function<void(TiledProcessor*)> prepare,
                 std::function<void(TiledProcessor*, TiledProcessor::tile_t&)> tile, ImageProcessingStatus* status);

private:
    TiledProcessorsManager() = default;
    // Guards the map and its lists; a run holds it only while it reads or
    // edits a list, never while its jobs work.
    mutable std::mutex mutex_;
    std::map<std::string, std::vector<std::shared_ptr<TiledProcessor>>> registry_;
};

// The framework's tiling: used by makeTiles and by filters with their own
// outer sizes (which then only change outerWidth and outerHeight).
void makeTiles(std::vector<TiledProcessor::tile_t>& tiles, std::int32_t width, std::int32_t rowBegin,
               std::int32_t rowEnd, std::int32_t maxTileWidth, std::int32_t maxTileHeight, std::int32_t border);

// Mirrored about the first and last sample without repeating it, then
// clamped (an image narrower than the border mirrors only once).
inline std::int32_t mirrorIndex(std::int32_t p, std::int32_t size) {
    std::int32_t s = p < 0 ? -p : p;
    if (s > size - 1) s = 2 * size - s - 2;
    return std::clamp(s, 0, size - 1);
}

// p clamped into 0..size - 1: the edge pixel repeated outwards.
inline std::int32_t edgeIndex(std::int32_t p, std::int32_t size) { return std::clamp(p, 0, size - 1); }

// Fills the processor's buffer with the current tile's outer rectangle of a
// width x height source of processor.channels floats per pixel, mirrored about
// the first and last pixel without repeating it (-1 reads 1, W reads W - 2),
// then clamped to the image. Throws the cancel exception after a row when
// the processor's status is raised.
void loadTileMirrored(TiledProcessor& processor, const TiledProcessor::tile_t& tile, std::int32_t width,
                      std::int32_t height, const float* source);
// The same from a source whose pixels lie stride floats apart (at least
// processor.channels): one plane of an interleaved image.
void loadTileMirrored(TiledProcessor& processor, const TiledProcessor::tile_t& tile, std::int32_t width,
                      std::int32_t height, const float* source, std::size_t stride);
// The same with the image's edge pixels repeated outwards (-1 reads 0, W
// reads W - 1), the border the host filters replicate.
void loadTileReplicated(TiledProcessor& processor, const TiledProcessor::tile_t& tile, std::int32_t width,
                        std::int32_t height, const float* source);

}  // namespace hcim

}  // namespace vusk
