// The registered vibrance effect on an OpenCL device against its own table on the cores.
#include <gtest/gtest.h>

#include "GpuTestSupport.h"
#include "effects/EffectRun.h"
#include "effects/color/VibranceEffect.h"
#include "frame/Settings.h"

namespace {

using namespace vusk;
using namespace vusk::test;

// One level is 1/255, a step of an 8-bit channel. It is a wider margin than rounding alone would
// need.
TEST(VibranceEffectOpenCL, DevicesStayWithinOneLevelOfTheCores) {
    VUSK_REQUIRE_OPENCL();
    // Each effect is built under its own setting and must keep its path after the setting changes.
    // The setting ends up off for later tests.
    setSetting<bool>(kOpenCLEnableSetting, true);
    VibranceEffect gpu;
    setSetting<bool>(kOpenCLEnableSetting, false);
    VibranceEffect cpu;
    ASSERT_TRUE(gpu.usesOpenCL());
    ASSERT_FALSE(cpu.usesOpenCL());
    std::vector<PixelRGB<float>> pixels;
    // The divisors 101, 97 and 89 are different primes, so no colour repeats within the 600
    // pixels. Red runs from -0.05 to about 1.06, which covers values just outside 0 to 1.
    for (int i = 0; i < 600; ++i)
        pixels.push_back({float((i * 37) % 101) / 90.0f - 0.05f, float((i * 53) % 97) / 90.0f - 0.05f,
                          float((i * 71) % 89) / 85.0f - 0.05f});
    const auto in = rowImage(pixels);
    for (float value : {-100.0f, -30.0f, 40.0f, 100.0f}) {
        gpu.parameters()[0].setValue(value);
        cpu.parameters()[0].setValue(value);
        const auto a = runEffect(gpu, in), b = runEffect(cpu, in);
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            ASSERT_NEAR(a->data()[i].r, b->data()[i].r, 1.0f / 255.0f) << value << " pixel " << i;
            ASSERT_NEAR(a->data()[i].g, b->data()[i].g, 1.0f / 255.0f) << value << " pixel " << i;
            ASSERT_NEAR(a->data()[i].b, b->data()[i].b, 1.0f / 255.0f) << value << " pixel " << i;
        }
    }
}

}  // namespace
