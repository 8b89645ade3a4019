// "box_blur.cl_source": a kernel with an empty body, kept as a build check.
// "zero_mem.cl_source": sets a width × height float plane to 0, one work
// item per sample (global sizes may be rounded up past the plane).
#include "gpu/KernelSources.h"

namespace vusk {

namespace {

const char* const kBoxBlurSource = R"CLC(
__kernel void process(__global float* output)
{
}
)CLC";

const char* const kZeroMemSource = R"CLC(
__kernel void process(const int width, const int height, __global float* mem)
{
    const int x = get_global_id(0);
    const int y = get_global_id(1);
    if (x < width && y < height)
        mem[y * width + x] = 0.0f;
}
)CLC";

[[maybe_unused]] const bool kBoxBlurRegistered = registerKernelSource("box_blur.cl_source", kBoxBlurSource);
[[maybe_unused]] const bool kZeroMemRegistered = registerKernelSource("zero_mem.cl_source", kZeroMemSource);

}  // namespace

}  // namespace vusk
