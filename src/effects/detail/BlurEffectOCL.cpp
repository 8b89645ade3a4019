// The simple blur's OpenCL path and the kernel it runs.
#include <cstddef>
#include <cstdint>

#include "effects/detail/BlurEffect.h"
#include "gpu/CLContext.h"
#include "gpu/CLManagers.h"
#include "gpu/KernelSources.h"

namespace vusk {

namespace {

constexpr char kSourceName[] = "grain_fliter.cl_source";
constexpr char kKernelName[] = "boxBlurRGB";

// The mean of the kernelSize x kernelSize window around each pixel, clipped
// to the image: pixels near a border average fewer neighbours and nothing
// outside the image is read.
const char* const kGrainFilterSource = R"CLC(
__kernel void boxBlurRGB(__global const float* imgIn, __global float* imgOut, int width, int height, int kernelSize)
{
    const int x = get_global_id(0);
    const int y = get_global_id(1);
    if (x >= width || y >= height) return;
    const int h = kernelSize / 2;
    const int x0 = max(0, x - h), x1 = min(width - 1, x + h);
    const int y0 = max(0, y - h), y1 = min(height - 1, y + h);
    float r = 0.0f, g = 0.0f, b = 0.0f;
    for (int j = y0; j <= y1; ++j) {
        __global const float* row = imgIn + 3 * ((size_t)j * width);
        for (int i = x0; i <= x1; ++i) {
            r += row[3 * i];
            g += row[3 * i + 1];
            b += row[3 * i + 2];
        }
    }
    const float n = (float)((x1 - x0 + 1) * (y1 - y0 + 1));
    __global float* out = imgOut + 3 * ((size_t)y * width + x);
    out[0] = r / n;
    out[1] = g / n;
    out[2] = b / n;
}
)CLC";

[[maybe_unused]] const bool kRegistered = registerKernelSource(kSourceName, kGrainFilterSource);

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
