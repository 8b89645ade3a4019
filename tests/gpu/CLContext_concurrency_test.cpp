/*
 * Runs the saturation kernel from two threads on one shared context and compares each result with
 * one computed beforehand on a single thread. Kernel arguments are state of the cached kernel
 * object, so interleaved calls would show up as wrong pixels.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "frame/Settings.h"
#include "gpu/CLContext.h"
#include "gpu/CLManagers.h"

namespace {

using namespace vusk;

// Before main, so before anything builds the device list.
const bool kProcessorDevicesAdmitted = [] {
    setSetting<bool>(kOpenCLAllowCPUDevicesSetting, true);
    return true;
}();

std::vector<float> saturate(CLContext& context, const std::vector<float>& pixels, float amount) {
    std::vector<float> result(pixels.size());
    const std::size_t bytes = pixels.size() * sizeof(float);
    // Held from the first buffer until the result is read: with a shorter hold, the other thread
    // could replace arguments between resetArgs and enqueueKernel.
    const auto lock = context.acquire();
    CLBuffer input(context, bytes, CL_MEM_READ_ONLY);
    CLBuffer output(context, bytes, CL_MEM_WRITE_ONLY);
    context.writeBuffer(input, bytes, pixels.data());
    const auto kernel = context.kernelFromSource("saturation.cl_source", "applyRGB");
    kernel->resetArgs();
    kernel->addArg(input);
    kernel->addArg(output);
    kernel->addArg(amount);
    // One work item per RGB pixel, so the 192 floats of the test make 64 items.
    const CLEventList done(context.enqueueKernel(*kernel, {pixels.size() / 3}));
    context.readBuffer(output, bytes, result.data(), true, done);
    return result;
}

// Two threads sharing one context and its cached kernel each get their own
// result: the context's lock keeps one argument sequence from mixing with
// the other.
TEST(CLContextConcurrency, TwoThreadsOnOneContextKeepTheirArguments) {
    (void)kProcessorDevicesAdmitted;
    const auto contexts = CLContextsManager::instance().contexts();
    if (contexts.empty()) GTEST_SKIP() << "no OpenCL device is listed (install an OpenCL driver, e.g. pocl-opencl-icd)";
    CLContext& context = *contexts.front();

    std::vector<float> pixels(3 * 64);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<float>(i % 7) / 7.0f;
    const float amounts[2] = {0.0f, 2.0f};
    const std::vector<float> expected[2] = {saturate(context, pixels, amounts[0]),
                                            saturate(context, pixels, amounts[1])};
    // If both amounts gave the same pixels, mixed-up arguments would go unnoticed.
    ASSERT_NE(expected[0], expected[1]);

    // Each thread writes only its own element, so the flags need no lock; they are read after both
    // joins.
    bool same[2] = {true, true};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round)
                same[t] = same[t] && saturate(context, pixels, amounts[t]) == expected[t];
        });
    for (auto& thread : threads) thread.join();
    EXPECT_TRUE(same[0]);
    EXPECT_TRUE(same[1]);
}

}  // namespace
