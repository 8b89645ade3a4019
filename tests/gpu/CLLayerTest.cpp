#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "GpuTestSupport.h"
#include "gpu/CLRuntime.h"
#include "gpu/KernelSources.h"
#include "gpu/PerPixelBaseEffect.h"

namespace {

using namespace vusk;
using namespace vusk::test;

std::string thrownBy(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "nothing thrown";
}

TEST(OpenCLErrors, NameTheCallAndTheStatus) {
    struct Case {
        const char* operation;
        cl_int status;
        const char* text;
    } cases[] = {
        {"clCreateBuffer", -4, "OpenCLError->clCreateBuffer->CL_MEM_OBJECT_ALLOCATION_FAILURE"},
        {"clSetKernelArg", -49, "OpenCLError->clSetKernelArg->CL_INVALID_ARG_INDEX"},
        {"Failed to build program executable", -11,
         "OpenCLError->Failed to build program executable->CL_BUILD_PROGRAM_FAILURE"},
        {"clFinish", -1001, "OpenCLError->clFinish->-1001"},
    };
    for (const auto& c : cases) EXPECT_EQ(thrownBy([&] { throwOpenCLError(c.operation, c.status); }), c.text);
}

TEST(KernelSources, FoundByExactName) {
    std::size_t length = 99;
    const char* text = findKernelSource("saturation.cl_source", length);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(length, std::string(text).size());
    EXPECT_NE(std::string(text).find("applyRGB"), std::string::npos);
    for (const char* name : {"SATURATION.cl_source", "saturation", "nosuch.cl_source"}) {
        EXPECT_EQ(findKernelSource(name, length), nullptr) << name;
        EXPECT_EQ(length, 0u);
    }
    EXPECT_FALSE(registerKernelSource("saturation.cl_source", "other text"));
    EXPECT_EQ(findKernelSource("saturation.cl_source", length), text);
}

TEST(CLBuffer, MovingHandsTheHandleOver) {
    CLBuffer empty;
    EXPECT_EQ(empty.mem(), nullptr);
    VUSK_REQUIRE_OPENCL();
    const auto context = openCLContexts().front();
    CLBuffer a(*context, 64, CL_MEM_READ_WRITE);
    const cl_mem handle = a.mem();
    ASSERT_NE(handle, nullptr);
    CLBuffer b(std::move(a));
    EXPECT_EQ(a.mem(), nullptr);
    EXPECT_EQ(a.size(), 0u);
    EXPECT_EQ(b.mem(), handle);
    EXPECT_EQ(b.size(), 64u);
    CLBuffer c(*context, 16, CL_MEM_READ_WRITE);
    c = std::move(b);
    EXPECT_EQ(c.mem(), handle);
    EXPECT_EQ(b.mem(), nullptr);
}

TEST(CLContext, KernelsAreBuiltOnceAndUnknownNamesThrow) {
    VUSK_REQUIRE_OPENCL();
    const auto context = openCLContexts().front();
    EXPECT_EQ(thrownBy([&] { context->kernelFromSource("nosuch.cl_source", "process"); }),
              "CLContext::kernelFromSource error: Cannot find: ('nosuch.cl_source', 'process')");
    EXPECT_EQ(thrownBy([&] { context->kernelFromSource("saturation.cl_source", "noSuchKernel"); }),
              "OpenCLError->clCreateKernel->CL_INVALID_KERNEL_NAME");
    const auto first = context->kernelFromSource("saturation.cl_source", "applyRGB");
    const auto second = context->kernelFromSource("saturation.cl_source", "applyRGB");
    EXPECT_EQ(first, second);
    first->resetArgs();
    first->addArg(static_cast<cl_mem>(nullptr));
    EXPECT_EQ(second->argIndex(), 1u);
    // A failed argument still advances the index.
    EXPECT_EQ(thrownBy([&] { first->addArg(0.5f); }), "OpenCLError->clSetKernelArg->CL_INVALID_ARG_SIZE");
    EXPECT_EQ(first->argIndex(), 2u);
    first->resetArgs();
    EXPECT_EQ(thrownBy([&] { first->setArg(1.0f, 7); }), "OpenCLError->clSetKernelArg->CL_INVALID_ARG_INDEX");
}

TEST(CLContext, LocalSizesMustMatchTheGlobalOnes) {
    VUSK_REQUIRE_OPENCL();
    const auto context = openCLContexts().front();
    const auto kernel = context->kernelFromSource("saturation.cl_source", "applyRGB");
    EXPECT_EQ(thrownBy([&] { context->runKernel(*kernel, {32, 8}, {1024}); }),
              "Local work group size array must be the same size as global work group size array and must contain "
              "number of elements equal to work dimensions");
}

TEST(CLContextsManager, HandsTheContextsOutInTurn) {
    VUSK_REQUIRE_OPENCL();
    const auto contexts = openCLContexts();
    auto& manager = CLContextsManager::instance();
    const auto start = manager.getNextContext();
    std::size_t at = 0;
    while (contexts[at] != start) ++at;
    for (std::size_t i = 1; i <= 2 * contexts.size(); ++i)
        EXPECT_EQ(manager.getNextContext(), contexts[(at + i) % contexts.size()]);
    for (std::size_t i = 0; i < contexts.size(); ++i) EXPECT_LE(i, contexts[i]->getIndex());
}

// Records which context works which chunk.
class RecordingProcessor : public PerPixelBaseEffect {
public:
    std::vector<std::pair<CLContext*, PixelChunk>> worked;
    std::mutex mutex;

protected:
    void processChunk(std::shared_ptr<CLContext> context, const PixelChunk& chunk) override {
        std::lock_guard lock(mutex);
        worked.emplace_back(context.get(), chunk);
    }
};

TEST(PerPixelBaseEffect, SplitsIntoChunksOfAtMostTheChunkSize) {
    struct Case {
        std::uint32_t width, height;
        std::uint64_t chunkSize;
        std::vector<std::uint64_t> counts;
    } cases[] = {
        {100, 100, PerPixelBaseEffect::kDefaultChunkSize, {10000}},
        {7, 1, 3, {3, 3, 1}},
        {4, 3, 4, {4, 4, 4}},
        {0, 5, 4, {}},
    };
    std::vector<float> pixels(3 * 100 * 100);
    for (const auto& c : cases) {
        RecordingProcessor processor;
        processor.setChunkSize(c.chunkSize);
        processor.setImages(pixels.data(), pixels.data(), c.width, c.height);
        ASSERT_EQ(processor.chunks().size(), c.counts.size());
        std::uint64_t next = 0;
        for (std::size_t i = 0; i < c.counts.size(); ++i) {
            const PixelChunk& chunk = processor.chunks()[i];
            EXPECT_EQ(chunk.first, next);
            EXPECT_EQ(chunk.count, c.counts[i]);
            EXPECT_EQ(chunk.end, chunk.first + chunk.count);
            next = chunk.end;
        }
        processor.process();
        // Chunk k goes to context k modulo the number of contexts.
        const auto& contexts = processor.contexts();
        EXPECT_EQ(processor.worked.size(), contexts.empty() ? 0 : c.counts.size());
        for (const auto& [context, chunk] : processor.worked)
            EXPECT_EQ(context, contexts[(chunk.first / c.chunkSize) % contexts.size()].get());
    }
}

}  // namespace
