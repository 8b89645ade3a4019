/*
 * Denoises tile planes on an OpenCL device, keeping the matches in device memory between calls.
 * setStatus allocates the buffers for a pass, matchBlocks uploads the guide and fills
 * offsetsBuffer, and each later denoise uploads a plane, filters it with those offsets and reads
 * it back into buffer. The context's lock is held for the whole of each such call, as kernel
 * arguments and device buffers are shared state. finish frees the buffers.
 */
#include "gpu/TiledProcessorDenoiseWHTOCL.h"

#include <algorithm>
#include <cstddef>

#include "frame/ConsoleStream.h"
#include "gpu/CLContext.h"

namespace vusk::hcim {

namespace {

constexpr std::int32_t kDeviceTileSide = 2048;
constexpr float kThresholdScale = 2.828427f;

// Makes a global size divisible by the work-group size: 100 with multiple 32 becomes 131 / 32 * 32
// = 128. Negative values count as zero.
std::size_t roundUp(std::int32_t value, std::size_t multiple) {
    const std::size_t v = static_cast<std::size_t>(std::max(value, 0));
    return (v + multiple - 1) / multiple * multiple;
}

}  // namespace

TiledProcessorDenoiseWHTOCL::TiledProcessorDenoiseWHTOCL(std::shared_ptr<CLContext> clContext, bool fastMode)
    : TiledProcessorCL(std::move(clContext)), fast(fastMode) {
    const CLDevice& device = *context->device();
    name = "DenoiseWHTOCL | " + device.name();
    border = 32;
    consoleStream << (fast ? "TiledProcessorDenoiseWHTOCL(fast) device selected: "
                           : "TiledProcessorDenoiseWHTOCL device selected: ")
                  << device.name() << " | " << device.vendor() << "\n";
    // The two numbers equal the work-group sizes used when each kernel is run below.
    zeroKernel = loadKernel({"zero_mem.cl_source", 32, 8});
    matchKernel = loadKernel({fast ? "blocks_match_wht_fast8.cl_source" : "blocks_match_wht.cl_source", 8, 8});
    stackKernel = loadKernel({fast ? "denoise_stack_wht_fast.cl_source" : "denoise_stack_wht.cl_source", 8, 8});
    aggregateKernel = loadKernel({"aggregate.cl_source", 32, 8});
}

TiledProcessorDenoiseWHTFastOCL::TiledProcessorDenoiseWHTFastOCL(std::shared_ptr<CLContext> clContext)
    : TiledProcessorDenoiseWHTOCL(std::move(clContext), true) {
    // Replaces the name the base constructor has just set.
    name = "DenoiseWHTFastOCL | " + context->device()->name();
}

std::int32_t TiledProcessorDenoiseWHTOCL::matchedIndices(std::int32_t outerSide) {
    constexpr std::int32_t kWindowSide = 24;
    // A side of 100 gives 76 / 5 + 1 = 16 indices, the last window covering pixels 75 to 98. The
    // test for small sides is needed because -1 / 5 truncates to 0, which would yield one index
    // for a side of 23.
    return outerSide < kWindowSide ? 0 : (outerSide - kWindowSide) / 5 + 1;
}

std::int32_t TiledProcessorDenoiseWHTOCL::stackGroups(std::int32_t outerSide, std::int32_t stepValue) {
    // For a side of 100, step value 0 gives 84 / 5 / 5 = 3 groups (indices 0, 5, 10) and step
    // value 4 gives 64 / 5 / 5 = 2 (indices 4, 9), all within the 16 matched ones.
    return std::max(((outerSide - 5 * stepValue - 16) / 5) / 5, 0);
}

void TiledProcessorDenoiseWHTOCL::setStatus(ImageProcessingStatus* s) {
    status = s;
    initBuffers();
}

void TiledProcessorDenoiseWHTOCL::makeTiles(std::vector<tile_t>& tiles, std::int32_t width, std::int32_t rowBegin,
                                            std::int32_t rowEnd) {
    denoiseTiling(tiles, width, rowBegin, rowEnd, maxTileWidth, maxTileHeight, border, patchSide, step);
}

void TiledProcessorDenoiseWHTOCL::initBuffers() {
    maxTileWidth = kDeviceTileSide;
    maxTileHeight = kDeviceTileSide;
    // Sized for the largest outer tile, borders included, so one set of buffers serves the whole
    // pass.
    const std::size_t side = static_cast<std::size_t>(denoiseOuterSide(kDeviceTileSide, border, patchSide, step));
    const std::size_t refs = (side - 2 * static_cast<std::size_t>(patchSide)) / static_cast<std::size_t>(step);
    // Frees the old set first, so that the device need not hold two sets at once.
    releaseBuffers();
    deviceBuffer = CLBuffer(*context, side * side * sizeof(float), CL_MEM_READ_WRITE);
    offsetsBuffer =
        CLBuffer(*context, refs * refs * static_cast<std::size_t>(groupSize) * sizeof(cl_uint), CL_MEM_READ_WRITE);
    numDenBuffer = CLBuffer(*context, side * side * 2 * sizeof(float), CL_MEM_READ_WRITE);
}

void TiledProcessorDenoiseWHTOCL::releaseBuffers() {
    deviceBuffer = CLBuffer();
    offsetsBuffer = CLBuffer();
    numDenBuffer = CLBuffer();
}

void TiledProcessorDenoiseWHTOCL::finish() {
    // Comes before the cancel check, so a cancelled pass gives up its device memory as well.
    releaseBuffers();
    throwIfCanceled();
}

void TiledProcessorDenoiseWHTOCL::throwIfCanceled() const {
    if (isCanceled()) throw ImageProcessingStatus::cancelException{};
}

std::unique_lock<std::mutex> TiledProcessorDenoiseWHTOCL::uploadTile(bool wait) {
    throwIfCanceled();
    auto lock = context->acquire();
    // Without waiting, the copy may still be reading buffer on return, so the host must leave
    // buffer alone until a later blocking call.
    context->writeBuffer(deviceBuffer, buffer.size() * sizeof(float), buffer.data(), wait);
    return lock;
}

void TiledProcessorDenoiseWHTOCL::matchBlocks() {
    const std::int32_t w = currentTile->outerWidth;
    const std::int32_t h = currentTile->outerHeight;
    // Waits for the copy because nothing is read back here, and the caller may put another plane
    // into buffer straight afterwards.
    const auto lock = uploadTile(true);
    matchKernel->resetArgs();
    matchKernel->addArg(deviceBuffer);
    matchKernel->addArg(w);
    matchKernel->addArg(h);
    matchKernel->addArg(0.0f);
    matchKernel->addArg(offsetsBuffer);
    const std::size_t gx = static_cast<std::size_t>(matchedIndices(w));
    const std::size_t gy = static_cast<std::size_t>(matchedIndices(h));
    // One 8 x 8 work-group per reference pair. When an axis has no index, the old offsets remain
    // but go unread, since stackGroups is then zero as well.
    if (gx > 0 && gy > 0) context->runKernel(*matchKernel, {8, 8}, {gx * 8, gy * 8});
}

void TiledProcessorDenoiseWHTOCL::denoise(float scale, float s) {
    const std::int32_t w = currentTile->outerWidth;
    const std::int32_t h = currentTile->outerHeight;
    // Not waited for: the in-order queue runs it before the kernels.
    const auto lock = uploadTile(false);

    zeroKernel->resetArgs();
    zeroKernel->addArg(2 * w);
    zeroKernel->addArg(h);
    zeroKernel->addArg(numDenBuffer);
    // Clears two floats per pixel; the sums of the previous plane would otherwise carry over.
    context->runKernel(*zeroKernel, {32, 8}, {roundUp(2 * w, 32), roundUp(h, 8)});

    const float limit = s * scale * kThresholdScale;
    stackKernel->resetArgs();
    stackKernel->addArg(std::int32_t{0});
    stackKernel->addArg(std::int32_t{0});
    stackKernel->addArg(offsetsBuffer);
    stackKernel->addArg(deviceBuffer);
    stackKernel->addArg(numDenBuffer);
    stackKernel->addArg(w);
    stackKernel->addArg(h);
    // The limit is passed squared: s = 1 and scale = 0.1 give 0.2828427, hence about 0.08.
    stackKernel->addArg(limit * limit);
    // Each launch takes every fifth reference index on both axes, so its 24-pixel windows start 25
    // pixels apart and do not overlap. Arguments 0 and 1 select the phase; the others stay set
    // throughout.
    for (std::int32_t stepJ = 0; stepJ < step; ++stepJ)
        for (std::int32_t stepI = 0; stepI < step; ++stepI) {
            throwIfCanceled();
            const std::int32_t gx = stackGroups(w, stepI);
            const std::int32_t gy = stackGroups(h, stepJ);
            if (gx == 0 || gy == 0) continue;
            stackKernel->setArg(static_cast<std::uint32_t>(stepI), 0);
            stackKernel->setArg(static_cast<std::uint32_t>(stepJ), 1);
            context->runKernel(*stackKernel, {8, 8},
                               {static_cast<std::size_t>(gx) * 8, static_cast<std::size_t>(gy) * 8});
        }
    throwIfCanceled();

    aggregateKernel->resetArgs();
    aggregateKernel->addArg(w);
    aggregateKernel->addArg(h);
    aggregateKernel->addArg(numDenBuffer);
    aggregateKernel->addArg(deviceBuffer);
    context->runKernel(*aggregateKernel, {32, 8}, {roundUp(w, 32), roundUp(h, 8)});
    // Blocks until the queued work is done, so buffer holds the result before the lock is
    // released.
    context->readBuffer(deviceBuffer, buffer.size() * sizeof(float), buffer.data(), true);
}

}  // namespace vusk::hcim
