/*
 * Runs the grain work on an OpenCL device one tile at a time. The noise side fills the host buffer
 * with one float per pixel of the current tile. The applying side needs setStatus first, because
 * that call creates the device buffers. Each apply then uploads the tile's image, grain and
 * nucleus, blurs image and grain independently, blends the two and reads the result into
 * outputTile. Event lists carry the order of the device steps from one enqueue to the next, and
 * finish frees the buffers.
 */
#include "gpu/TiledProcessorGrainOCL.h"

#include <cmath>
#include <cstddef>
#include <stdexcept>

#include "filters/GrainHelpers.h"
#include "gpu/CLContext.h"

namespace vusk::hcim {

namespace {

// Both keys must equal, character for character, the names under which GrainKernels.cpp registers
// its sources.
constexpr char kMakeGrainSource[] = "make_grain.cl_source";
constexpr char kApplyGrainSource[] = "apply_grain.cl_source";

std::string deviceSuffix(const CLContext& context) {
    return context.device()->name() + " | " + context.device()->vendor();
}

}  // namespace

TiledProcessorGrainOCL::TiledProcessorGrainOCL(std::shared_ptr<CLContext> clContext)
    : TiledProcessorCL(std::move(clContext)) {
    name = "GrainOCL | " + deviceSuffix(*context);
    channels = 1;
    processAKernel = context->kernelFromSource(kMakeGrainSource, "processA");
    processBKernel = context->kernelFromSource(kMakeGrainSource, "processB");
}

void TiledProcessorGrainOCL::generate() {
    const tile_t& tile = *currentTile;
    const std::size_t count = static_cast<std::size_t>(tile.width) * static_cast<std::size_t>(tile.height);
    // Resizing comes before the empty test, so an empty tile leaves an empty buffer instead of the
    // last tile's noise. OpenCL also refuses a buffer of zero bytes, hence the early return.
    buffer.resize(count);
    if (count == 0) return;
    const GrainSampling sampling({processedWidth, processedHeight}, {imgWidth, imgHeight}, processedRect);
    const auto lock = context->acquire();
    // Declared after the lock, so it is destroyed while the lock is still held, even when a later
    // call throws.
    CLBuffer device(*context, count * sizeof(float), CL_MEM_WRITE_ONLY);
    // Both kernels take the same ten arguments in the same order, so one argument list serves
    // either choice.
    CLKernel& kernel = sampling.averaging ? *processAKernel : *processBKernel;
    kernel.resetArgs();
    kernel.addArg(device);
    kernel.addArg(tile.x);
    kernel.addArg(tile.y);
    kernel.addArg(tile.width);
    kernel.addArg(sampling.sx);
    kernel.addArg(sampling.sy);
    kernel.addArg(processedRect.x);
    kernel.addArg(processedRect.y);
    kernel.addArg(imgWidth);
    kernel.addArg(imgHeight);
    kernel.resetArgs();
    const CLEventList ran(
        context->enqueueKernel(kernel, {static_cast<std::size_t>(tile.width), static_cast<std::size_t>(tile.height)}));
    CLEventList read(context->enqueueReadBuffer(device, count * sizeof(float), buffer.data(), true, ran));
    read.waitAndRelease();
}

TiledProcessorGrainApplyOCL::TiledProcessorGrainApplyOCL(std::shared_ptr<CLContext> clContext)
    : TiledProcessorCL(std::move(clContext)) {
    name = "GrainApplyOCL | " + deviceSuffix(*context);
    channels = 3;
    gausBlurKernel = context->kernelFromSource(kApplyGrainSource, "gausBlurF");
    boxBlurKernel = context->kernelFromSource(kApplyGrainSource, "boxBlurRGB");
    applyGrainKernel = context->kernelFromSource(kApplyGrainSource, "applyGrain");
}

void TiledProcessorGrainApplyOCL::setStatus(ImageProcessingStatus* s) {
    status = s;
    initBuffers();
}

void TiledProcessorGrainApplyOCL::beginTile(const tile_t& tile) { beginGrainApplyTile(*this, *this, tile); }

void TiledProcessorGrainApplyOCL::finish() {
    // Freed before the cancel test, so a canceled run gives its device memory back too.
    releaseBuffers();
    if (isCanceled()) throw ImageProcessingStatus::cancelException{};
}

void TiledProcessorGrainApplyOCL::initBuffers() {
    const std::size_t w = static_cast<std::size_t>(maxTileWidth), h = static_cast<std::size_t>(maxTileHeight);
    const std::size_t b = static_cast<std::size_t>(border);
    // The border is added on both sides: a 256 x 256 tile with border 8 gives 272 x 272 = 73984
    // pixels, or 887808 bytes at three floats each.
    const std::size_t outer = (w + 2 * b) * (h + 2 * b);
    // The old set goes first, so that two sets need not fit on the device together.
    releaseBuffers();
    imageInBuffer = CLBuffer(*context, outer * 12, CL_MEM_READ_WRITE);
    grainInBuffer = CLBuffer(*context, outer * 4, CL_MEM_READ_WRITE);
    grainOutBuffer = CLBuffer(*context, w * h * 4, CL_MEM_READ_WRITE);
    imageOutBuffer = CLBuffer(*context, w * h * 12, CL_MEM_READ_WRITE);
    nucleusBuffer = CLBuffer(*context, w * h * 4, CL_MEM_READ_WRITE);
}

void TiledProcessorGrainApplyOCL::releaseBuffers() {
    imageInBuffer = CLBuffer();
    grainInBuffer = CLBuffer();
    grainOutBuffer = CLBuffer();
    imageOutBuffer = CLBuffer();
    nucleusBuffer = CLBuffer();
}

void TiledProcessorGrainApplyOCL::apply() {
    const tile_t& tile = *currentTile;
    const std::size_t w = static_cast<std::size_t>(tile.width), h = static_cast<std::size_t>(tile.height);
    if (w == 0 || h == 0) return;
    const std::size_t outer = static_cast<std::size_t>(tile.outerWidth) * static_cast<std::size_t>(tile.outerHeight);
    // The two grain planes need no test of their own: initBuffers gives them the pixel counts of
    // the image planes, at 4 bytes instead of 12.
    const std::size_t nucleusBytes = nucleus.weights.size() * sizeof(float);
    // Buffers made for a smaller border or tile than this one would be
    // overrun: refuse rather than write past them.
    if (outer * 12 > imageInBuffer.size() || nucleusBytes > nucleusBuffer.size() || w * h * 12 > imageOutBuffer.size())
        throw std::runtime_error("GrainApplyOCL: tile larger than its device buffers");
    const std::int32_t halfBox = boxHalfSide(blurRadius);
    // The kernel visits 2 * halfGrain + 1 weights a side, so side must be odd: 5 gives offsets
    // -2..2 and columns 0..4.
    const std::int32_t halfGrain = nucleus.side / 2;
    // Offset of the inner tile inside the outer one. The blurs do not clamp, so the outer tile
    // must extend at least halfBox and halfGrain pixels past the inner one on every side.
    const std::int32_t bx = tile.x - tile.outerX, by = tile.y - tile.outerY;
    const CLContext::Sizes global2{w, h};

    const auto lock = context->acquire();
    // Separate upload lists let the box blur start without waiting for the grain or the nucleus;
    // the blend waits for both blurs.
    CLEventList imageUploaded, grainUploaded, blurred, applied, read;
    grainUploaded.add(context->enqueueWriteBuffer(nucleusBuffer, nucleusBytes, nucleus.weights.data()));
    imageUploaded.add(context->enqueueWriteBuffer(imageInBuffer, outer * 12, buffer.data()));
    grainUploaded.add(context->enqueueWriteBuffer(grainInBuffer, outer * 4, grainTile.data()));

    boxBlurKernel->resetArgs();
    boxBlurKernel->addArg(imageInBuffer);
    boxBlurKernel->addArg(imageOutBuffer);
    boxBlurKernel->addArg(halfBox);
    boxBlurKernel->addArg((2 * halfBox + 1) * (2 * halfBox + 1));
    boxBlurKernel->addArg(bx);
    boxBlurKernel->addArg(by);
    boxBlurKernel->addArg(tile.outerWidth);
    boxBlurKernel->resetArgs();
    blurred.add(context->enqueueKernel(*boxBlurKernel, global2, imageUploaded));

    gausBlurKernel->resetArgs();
    gausBlurKernel->addArg(grainInBuffer);
    gausBlurKernel->addArg(grainOutBuffer);
    gausBlurKernel->addArg(nucleusBuffer);
    gausBlurKernel->addArg(halfGrain);
    gausBlurKernel->addArg(nucleus.side);
    gausBlurKernel->addArg(bx);
    gausBlurKernel->addArg(by);
    gausBlurKernel->addArg(tile.outerWidth);
    gausBlurKernel->resetArgs();
    blurred.add(context->enqueueKernel(*gausBlurKernel, global2, grainUploaded));

    applyGrainKernel->resetArgs();
    applyGrainKernel->addArg(grainOutBuffer);
    applyGrainKernel->addArg(imageOutBuffer);
    applyGrainKernel->addArg(amount);
    applyGrainKernel->addArg(roughness);
    applyGrainKernel->resetArgs();
    // One dimension is enough, since both planes are packed at the inner tile's width and pixel k
    // has the same index in each.
    applied.add(context->enqueueKernel(*applyGrainKernel, {w * h}, blurred));

    read.add(context->enqueueReadBuffer(imageOutBuffer, w * h * 12, outputTile.data(), true, applied));
    read.waitAndRelease();
}

}  // namespace vusk::hcim
