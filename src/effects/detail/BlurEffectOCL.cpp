// The simple blur's OpenCL path. Its kernel, the mean of the window around
// each pixel clipped to the image, is part of the grain filter source
// (src/gpu/kernels/GrainKernels.cpp).
#include <cstddef>
#include <cstdint>

#include "effects/detail/BlurEffect.h"
#include "gpu/CLContext.h"
#include "gpu/CLManagers.h"

namespace vusk {

namespace {

constexpr char kSourceName[] = "grain_fliter.cl_source";
constexpr char kKernelName[] = "boxBlurRGB";

}  // namespace

bool BlurEffect::processImageOCL(EffectCallContext ctx) {
    const int width = ctx.inImage->width(), height = ctx.inImage->height();
    const std::int32_t kernelSize = 2 * simpleBlurRadius(ctx, parameters()[0].value()) + 1;
    if (width <= 0 || height <= 0) return true;
    const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 12;

    std::shared_ptr<CLContext> context = CLContextsManager::instance().getNextContext();
    std::shared_ptr<CLKernel> kernel = context->kernelFromSource(kSourceName, kKernelName);
    const auto lock = context->acquire();
    // The read-only buffer only reads the host pixels.
    CLBuffer input(*context, bytes, CL_MEM_READ_ONLY, const_cast<PixelRGB<float>*>(ctx.inImage->data()));
    CLBuffer output(*context, bytes, CL_MEM_WRITE_ONLY);
    kernel->resetArgs();
    kernel->addArg(input);
    kernel->addArg(output);
    kernel->addArg(static_cast<std::int32_t>(width));
    kernel->addArg(static_cast<std::int32_t>(height));
    kernel->addArg(kernelSize);
    kernel->resetArgs();
    CLEventList ran(
        context->enqueueKernel(*kernel, {static_cast<std::size_t>(width), static_cast<std::size_t>(height)}));
    CLEventList read(context->enqueueReadBuffer(output, bytes, ctx.outImage->data(), true, ran));
    read.wait();
    return true;
}

}  // namespace vusk
