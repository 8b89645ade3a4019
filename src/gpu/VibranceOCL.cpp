/*
 * Keeps one colour table per OpenCL context and gives each chunk's kernel the table that lives on
 * its own context. prepare must run before chunks are processed, since it fills the tables and
 * stores the images. The position in contexts() is the only link between a table and its device.
 */
#include "gpu/VibranceOCL.h"

#include <tbb/parallel_for.h>

#include <cmath>

#include "core/WorkCounts.h"
#include "gpu/CLContext.h"

namespace vusk {

LUTBaseEffectOCL::LUTBaseEffectOCL(std::uint32_t lutSize) : lutSize_(lutSize) { allocateLUTBuffers(); }

LUTBaseEffectOCL::~LUTBaseEffectOCL() = default;

void LUTBaseEffectOCL::allocateLUTBuffers() {
    const std::size_t side = lutSize_;
    // Three packed floats an entry: a side of 33 gives 35937 entries, or 431244 bytes.
    const std::size_t bytes = 12 * (is3D_ ? side * side * side : side);
    lutBuffers_.clear();
    lutBuffers_.reserve(contexts().size());
    for (const auto& context : contexts()) lutBuffers_.emplace_back(*context, bytes, CL_MEM_READ_WRITE);
}

void LUTBaseEffectOCL::releaseLUTBuffers() { lutBuffers_.clear(); }

void LUTBaseEffectOCL::processChunk(std::shared_ptr<CLContext> context, const PixelChunk& chunk) {
    if (!is3D_) return;
    // The search has no end test, so context must be one of contexts().
    std::size_t index = 0;
    while (contexts()[index] != context) ++index;
    runChunkKernel(*context, chunk, "apply_LUT.cl_source", "apply3D", [&](CLKernel& kernel) {
        kernel.addArg(lutBuffers_[index]);
        kernel.addArg(static_cast<std::int32_t>(lutSize_));
    });
}

VibranceOCL::VibranceOCL(std::uint32_t lutSize, const void* countedFor)
    : LUTBaseEffectOCL(lutSize), countedFor_(countedFor ? countedFor : this) {}

VibranceOCL::~VibranceOCL() {
    releaseLUTBuffers();
    if (countedFor_ == this) work_counts::forget(this);
}

void VibranceOCL::prepare(const float* input, float* output, std::uint32_t width, std::uint32_t height, float amount) {
    if (amount != lastAmount_ && !std::isnan(amount) && !std::isnan(lastAmount_)) {
        // Stored first because makeLUT reads the amount from here.
        lastAmount_ = amount;
        makeLUT();
    }
    setImages(input, output, width, height);
}

void VibranceOCL::makeLUT() {
    const std::size_t n = lutSize();
    tbb::parallel_for(std::size_t{0}, contexts().size(), [&](std::size_t i) {
        CLContext& context = *contexts()[i];
        const auto kernel = context.kernelFromSource("make_LUT.cl_source", "vibranceLUT");
        const auto lock = context.acquire();
        kernel->resetArgs();
        kernel->addArg(lutBuffers()[i]);
        kernel->addArg(lastAmount_);
        kernel->resetArgs();
        CLEventList done(context.enqueueKernel(*kernel, {n, n, n}));
        done.wait();
    });
    // Counted once per build, not per device, and only after every device has finished.
    work_counts::bump(Work::TableFill, countedFor_);
}

}  // namespace vusk
