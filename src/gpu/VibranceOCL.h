// Per-pixel OpenCL processors that map the image through a 3-D colour table
// held on every device: LUTBaseEffectOCL applies the table (the colour
// clamped to 0..1 is looked up tetrahedrally, its excess added back), and
// VibranceOCL builds that table from the vibrance rule on each device,
// again only when the amount changes.
#pragma once

#include <cstdint>
#include <vector>

#include "gpu/CLRuntime.h"
#include "gpu/PerPixelBaseEffect.h"

namespace vusk {

class LUTBaseEffectOCL : public PerPixelBaseEffect {
public:
    // A read-write table of lutSize³ entries (three floats, red fastest) on
    // every context; throws the OpenCL error when one cannot be made.
    explicit LUTBaseEffectOCL(std::uint32_t lutSize);
    ~LUTBaseEffectOCL() override;

    std::uint32_t lutSize() const { return lutSize_; }
    // A 3-D table (lutSize³ entries); a 1-D one is sized but never applied.
    bool is3D() const { return is3D_; }

    // One table per context, in the order of contexts(): 12 bytes an entry.
    void allocateLUTBuffers();
    void releaseLUTBuffers();

protected:
    void processChunk(std::shared_ptr<CLContext> context, const PixelChunk& chunk) override;
    // Fills every context's table.
    virtual void makeLUT() = 0;

    std::vector<CLBuffer>& lutBuffers() { return lutBuffers_; }

private:
    bool is3D_ = true;
    std::uint32_t lutSize_;
    std::vector<CLBuffer> lutBuffers_;
};

class VibranceOCL : public LUTBaseEffectOCL {
public:
    // Each build of the tables counts as Work::TableFill of countedFor, or
    // of the processor itself when that is nullptr.
    explicit VibranceOCL(std::uint32_t lutSize, const void* countedFor = nullptr);
    ~VibranceOCL() override;

    // Rebuilds the tables when amount differs from the last one (NaN counts
    // as unchanged), then stores the images.
    void prepare(const float* input, float* output, std::uint32_t width, std::uint32_t height, float amount);

protected:
    void makeLUT() override;

private:
    // No real amount equals it, so the first prepare builds the tables.
    float lastAmount_ = -100000.0f;
    const void* countedFor_;
};

}  // namespace vusk
