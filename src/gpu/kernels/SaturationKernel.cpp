// "saturation.cl_source": the saturation of one RGB float pixel per work item.
// The grey weights are swapped on purpose (blue 0.299, red 0.114), as on
// the host path, so both paths give one result.
#include "gpu/KernelSources.h"

namespace vusk {

namespace {

const char* const kSaturationSource = R"CLC(
__kernel void applyRGB(const __global float* input, __global float* output, float saturation)
{
    const size_t i = get_global_id(0) * 3;
    const float r = input[i];
    const float g = input[i + 1];
    const float b = input[i + 2];
    const float gray = r * 0.114f + g * 0.587f + b * 0.299f;
    output[i] = clamp(gray + (r - gray) * saturation, 0.0f, 1.0f);
    output[i + 1] = clamp(gray + (g - gray) * saturation, 0.0f, 1.0f);
    output[i + 2] = clamp(gray + (b - gray) * saturation, 0.0f, 1.0f);
}
)CLC";

[[maybe_unused]] const bool kRegistered = registerKernelSource("saturation.cl_source", kSaturationSource);

}  // namespace

}  // namespace vusk
