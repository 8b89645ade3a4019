/*
 * Runs an OpenCL kernel over an image of three-float pixels, one range of pixels at a time.
 * Preparing an effect stores its parameter and the images and splits the chunks; process() then
 * passes each chunk to the virtual processChunk, which calls runChunkKernel with its own extra
 * arguments. The parallel tasks read the chunk list and image pointers without a lock, so these
 * must not change during a run.
 */
#include "gpu/PerPixelBaseEffect.h"

#include <tbb/parallel_for.h>

#include "gpu/CLContext.h"
#include "gpu/CLManagers.h"

namespace vusk {

namespace {
constexpr std::size_t kBytesPerPixel = 3 * sizeof(float);
}

PerPixelBaseEffect::PerPixelBaseEffect() : contexts_(CLContextsManager::instance().contexts()) {}

PerPixelBaseEffect::~PerPixelBaseEffect() = default;

void PerPixelBaseEffect::setImages(const float* input, float* output, std::uint32_t width, std::uint32_t height) {
    if (input == input_ && output == output_ && width == width_ && height == height_) return;
    input_ = input;
    output_ = output;
    width_ = width;
    height_ = height;
    splitChunks();
}

void PerPixelBaseEffect::setChunkSize(std::uint64_t pixels) {
    chunkSize_ = pixels == 0 ? kDefaultChunkSize : pixels;
    splitChunks();
}

void PerPixelBaseEffect::splitChunks() {
    const std::uint64_t pixels = static_cast<std::uint64_t>(width_) * height_;
    // Rounds up, so a partial last chunk counts: 100,000,000 pixels at the default size give 2
    // chunks, the second of 32,891,136 pixels. An empty image gives none.
    const std::uint64_t count = (pixels + chunkSize_ - 1) / chunkSize_;
    chunks_.resize(count);
    for (std::uint64_t c = 0; c < count; ++c) {
        PixelChunk& chunk = chunks_[c];
        chunk.first = c * chunkSize_;
        chunk.end = std::min(pixels, (c + 1) * chunkSize_);
        chunk.count = chunk.end - chunk.first;
    }
}

void PerPixelBaseEffect::process() {
    const std::size_t n = contexts_.size();
    if (n == 0) return;
    tbb::parallel_for(std::size_t{0}, n, [&](std::size_t k) {
        // Chunks of one context run one after another; with more contexts than chunks, the surplus
        // ones do nothing.
        for (std::size_t c = k; c < chunks_.size(); c += n) processChunk(contexts_[k], chunks_[c]);
    });
}

void PerPixelBaseEffect::runChunkKernel(CLContext& context, const PixelChunk& chunk, const std::string& source,
                                        const std::string& kernelName, const std::function<void(CLKernel&)>& addArgs) {
    const std::size_t bytes = chunk.count * kBytesPerPixel;
    // The read-only input buffer only reads the host pixels.
    auto* in = const_cast<float*>(input_ + chunk.first * 3);
    float* out = output_ + chunk.first * 3;

    std::shared_ptr<CLKernel> kernel = context.kernelFromSource(source, kernelName);
    // Taken before the buffers are made, so it is released only after they are destroyed.
    const auto lock = context.acquire();
    CLBuffer inputBuffer(context, bytes, CL_MEM_READ_ONLY, in);
    CLBuffer outputBuffer(context, bytes, CL_MEM_WRITE_ONLY);
    kernel->resetArgs();
    kernel->addArg(inputBuffer);
    kernel->addArg(outputBuffer);
    addArgs(*kernel);
    kernel->resetArgs();
    CLEventList ran(context.enqueueKernel(*kernel, {static_cast<std::size_t>(chunk.count)}));
    // Waits for the kernel through its event list, because the output pixels may be the very
    // memory the input buffer reads.
    CLEventList read(context.enqueueReadBuffer(outputBuffer, bytes, out, true, ran));
    ran.wait();
}

void SaturationPPOCL::prepare(const float* input, float* output, std::uint32_t width, std::uint32_t height,
                              float saturation) {
    // Stored apart from the images, so a new value takes effect even when setImages returns early.
    saturation_ = saturation;
    setImages(input, output, width, height);
}

void SaturationPPOCL::processChunk(std::shared_ptr<CLContext> context, const PixelChunk& chunk) {
    runChunkKernel(*context, chunk, "saturation.cl_source", "applyRGB",
                   [&](CLKernel& kernel) { kernel.addArg(saturation_); });
}

}  // namespace vusk
