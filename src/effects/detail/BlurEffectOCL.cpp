// The simple blur's OpenCL path: the box of the cores (r x r pixels, the
// border replicated) in two passes of sliding sums, along rows and then along
// columns. Its kernel is part of the grain filter source (src/gpu/kernels/GrainKernels.cpp).
#include <cstddef>
#include <cstdint>

#include "effects/detail/BlurEffect.h"
#include "gpu/CLContext.h"
#include "gpu/CLManagers.h"

namespace vusk {

namespace {

constexpr char kSourceName[] = "grain_fliter.cl_source";
constexpr char kKernelName[] = "replicatedBoxLineRGB";

}  // namespace

bool BlurEffect::processImageOCL(EffectCallContext ctx) {
    const int width = ctx.inImage->width(), height = ctx.inImage->height();
    const std::int32_t box = simpleBlurRadius(ctx, parameters()[0].value());
    // Where the cores centre an even box: one pixel more after the pixel than before it.
    const std::int32_t before = (box - 1) / 2;
    if (width <= 0 || height <= 0) return true;
    const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 12;

    std::shared_ptr<CLContext> context = CLContextsManager::instance().getNextContext();
    std::shared_ptr<CLKernel> kernel = context->kernelFromSource(kSourceName, kKernelName);
    const auto lock = context->acquire();
    // The read-only buffer only reads the host pixels.
    CLBuffer input(*context, bytes, CL_MEM_READ_ONLY, const_cast<PixelRGB<float>*>(ctx.inImage->data()));
    CLBuffer rows(*context, bytes, CL_MEM_READ_WRITE);
    CLBuffer output(*context, bytes, CL_MEM_WRITE_ONLY);
    // One work item per line of the pass.
    const auto pass = [&](CLBuffer& from, CLBuffer& to, std::int32_t alongRows, const CLEventList& after) {
        kernel->resetArgs();
        kernel->addArg(from);
        kernel->addArg(to);
        kernel->addArg(static_cast<std::int32_t>(width));
        kernel->addArg(static_cast<std::int32_t>(height));
        kernel->addArg(box);
        kernel->addArg(before);
        kernel->addArg(alongRows);
        kernel->resetArgs();
        return context->enqueueKernel(*kernel, {static_cast<std::size_t>(alongRows ? height : width)}, after);
    };
    CLEventList alongRows(pass(input, rows, 1, CLEventList()));
    CLEventList alongColumns(pass(rows, output, 0, alongRows));
    CLEventList read(context->enqueueReadBuffer(output, bytes, ctx.outImage->data(), true, alongColumns));
    read.wait();
    return true;
}

}  // namespace vusk
