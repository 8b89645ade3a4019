// Per-pixel OpenCL processors: the image (rows of three floats, no padding)
// is cut into chunks of at most 67,108,864 pixels, and the chunks are dealt
// out to every OpenCL context at once (context k of m takes chunks k, k + m,
// ...). Each chunk's input is used from host memory directly and its output
// is read back before process() returns. Input and output may be one buffer.
// One processor runs one image at a time; prepare() comes before process().
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vusk {

class CLContext;
class CLKernel;

struct PixelChunk {
    std::uint64_t first = 0;  // first pixel index
    std::uint64_t end = 0;    // one past the last
    std::uint64_t count = 0;
};

class PerPixelBaseEffect {
public:
    static constexpr std::uint64_t kDefaultChunkSize = 0x4000000;

    // Takes a copy of CLContextsManager's contexts; later changes are not seen.
    PerPixelBaseEffect();
    PerPixelBaseEffect(const PerPixelBaseEffect&) = delete;
    PerPixelBaseEffect& operator=(const PerPixelBaseEffect&) = delete;
    virtual ~PerPixelBaseEffect();

    // Stores the images; the chunks are recomputed only when one of the four changes.
    void setImages(const float* input, float* output, std::uint32_t width, std::uint32_t height);
    // Runs every chunk; an OpenCL failure throws (chunks not yet run are
    // left unwritten). Nothing happens without contexts.
    void process();

    const std::vector<PixelChunk>& chunks() const { return chunks_; }
    const std::vector<std::shared_ptr<CLContext>>& contexts() const { return contexts_; }
    std::uint64_t chunkSize() const { return chunkSize_; }
    // Smaller chunks let tests see several on small images.
    void setChunkSize(std::uint64_t pixels);
    // Held by a caller whose effect may run on several threads, from
    // prepare to the end of process.
    std::unique_lock<std::mutex> lockRun() { return std::unique_lock(runMutex_); }

protected:
    virtual void processChunk(std::shared_ptr<CLContext> context, const PixelChunk& chunk) = 0;

    // The common chunk run: the kernel gets (input buffer, output buffer,
    // then what addArgs adds), runs once per pixel of the chunk and its output
    // is read back into the chunk's output pixels.
    void runChunkKernel(CLContext& context, const PixelChunk& chunk, const std::string& source,
                        const std::string& kernelName, const std::function<void(CLKernel&)>& addArgs);

    const float* input() const { return input_; }
    float* output() const { return output_; }
    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }

private:
    void splitChunks();

    std::vector<PixelChunk> chunks_;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    const float* input_ = nullptr;
    float* output_ = nullptr;
    std::uint64_t chunkSize_ = kDefaultChunkSize;
    std::vector<std::shared_ptr<CLContext>> contexts_;
    std::mutex runMutex_;
};

// Saturation: grey = 0.114 r + 0.587 g + 0.299 b (these weights, as the host
// path), each channel grey + (c - grey) x saturation, clamped to [0, 1].
class SaturationPPOCL : public PerPixelBaseEffect {
public:
    void prepare(const float* input, float* output, std::uint32_t width, std::uint32_t height, float saturation);
    float saturation() const { return saturation_; }

protected:
    void processChunk(std::shared_ptr<CLContext> context, const PixelChunk& chunk) override;

private:
    float saturation_ = 1.0f;
};

}  // namespace vusk
