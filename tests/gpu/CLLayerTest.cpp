/*
 * Covers the OpenCL layer from the bottom up: error texts, the kernel source table, buffers,
 * contexts with their program and kernel caches, the managers that list devices and contexts, and
 * the splitting of images into chunks. Tests that need a device skip themselves when none is
 * listed. The contexts are shared by the whole process, so cache counts are compared with earlier
 * readings and changed settings are put back. Checks that depend on how the manager lists are
 * first built, or that empty them, run in child processes which report the failed step through
 * their exit code.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>

#include "GpuTestSupport.h"
#include "frame/ConsoleStream.h"
#include "frame/Settings.h"
#include "frame/Vusk.h"
#include "gpu/CLRuntime.h"
#include "gpu/KernelSources.h"
#include "gpu/PerPixelBaseEffect.h"

namespace {

using namespace vusk;
using namespace vusk::test;

// Turns the expected exception into a string that can be compared, with a fixed text for the case
// that nothing was thrown. Only runtime_error is caught; an exception of another type leaves the
// helper and fails the test.
std::string thrownBy(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "nothing thrown";
}

TEST(OpenCLErrors, NameTheCallAndTheStatus) {
    // The last row has a status without a known name, which is then printed as its number. The
    // operation is free text, as the third row shows, and not necessarily the name of an OpenCL
    // call.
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
    // The length leaves out the closing zero, and a text with a zero inside would fail here
    // because the string stops at the first one.
    EXPECT_EQ(length, std::string(text).size());
    EXPECT_NE(std::string(text).find("applyRGB"), std::string::npos);
    for (const char* name : {"box_blur.cl_source", "zero_mem.cl_source"}) {
        EXPECT_NE(findKernelSource(name, length), nullptr) << name;
        EXPECT_EQ(length, std::string(findKernelSource(name, length)).size());
    }
    for (const char* name : {"SATURATION.cl_source", "saturation", "nosuch.cl_source"}) {
        EXPECT_EQ(findKernelSource(name, length), nullptr) << name;
        // A failed lookup has to overwrite the length; otherwise the value from the successful
        // lookups above would still stand here.
        EXPECT_EQ(length, 0u);
    }
    // Registration is refused both for a row that already has a text and for a name the table does
    // not list. The two lookups below confirm that neither call changed anything.
    EXPECT_FALSE(registerKernelSource("saturation.cl_source", "other text"));
    EXPECT_FALSE(registerKernelSource("nosuch.cl_source", "other text"));
    EXPECT_EQ(findKernelSource("nosuch.cl_source", length), nullptr);
    EXPECT_EQ(findKernelSource("saturation.cl_source", length), text);
}

TEST(KernelSources, FifteenRowsClosedByANullRow) {
    const KernelSource* rows = kernelSources();
    std::size_t count = 0;
    while (rows[count].name) ++count;
    EXPECT_EQ(count, 15u);
    EXPECT_STREQ(rows[0].name, "aggregate.cl_source");
    EXPECT_STREQ(rows[14].name, "zero_mem.cl_source");
    // Row 15 comes after the 15 counted rows and closes the table. Code that walks the rows relies
    // on its null name to stop.
    EXPECT_EQ(rows[15].text, nullptr);
    for (std::size_t i = 0; i < count; ++i) {
        // A listed row may have no text, so the length is checked only where there is one.
        if (rows[i].text) {
            EXPECT_EQ(rows[i].length, std::string(rows[i].text).size()) << rows[i].name;
        }
    }
}

// Ignoring case matters for the order: apply_grain stands before apply_LUT because g comes before
// l, while a plain byte comparison would put the capital L first. A new row has to be placed by
// the same rule.
TEST(KernelSources, RowsStandInTheOrderOfTheirNamesWithoutCase) {
    const char* const names[] = {
        "aggregate.cl_source",
        "apply_grain.cl_source",
        "apply_LUT.cl_source",
        "blocks_match_wht.cl_source",
        "blocks_match_wht_fast.cl_source",
        "blocks_match_wht_fast8.cl_source",
        "box_blur.cl_source",
        "denoise_stack_wht.cl_source",
        "denoise_stack_wht_fast.cl_source",
        "grain_fliter.cl_source",
        "LUT_mapping.cl_source",
        "make_grain.cl_source",
        "make_LUT.cl_source",
        "saturation.cl_source",
        "zero_mem.cl_source",
    };
    const KernelSource* rows = kernelSources();
    for (std::size_t i = 0; i < std::size(names); ++i) {
        ASSERT_NE(rows[i].name, nullptr) << i;
        EXPECT_STREQ(rows[i].name, names[i]);
    }
}

// Three rows share one text and differ only in the macros they are built with. An unknown name
// gives empty options, just like a known one without any, and not a null pointer.
TEST(KernelSources, RowsOfOneTextAreSizedByTheirBuildOptions) {
    struct Case {
        const char* name;
        const char* options;
    } cases[] = {
        {"blocks_match_wht.cl_source", "-D CANDIDATE_SIDE=16 -D CANDIDATE_STRIDE=1 -D GROUP=16"},
        {"blocks_match_wht_fast8.cl_source", "-D CANDIDATE_SIDE=8 -D CANDIDATE_STRIDE=2 -D GROUP=8"},
        {"saturation.cl_source", ""},
        {"nosuch.cl_source", ""},
    };
    for (const auto& c : cases) EXPECT_STREQ(kernelSourceBuildOptions(c.name), c.options) << c.name;
    std::size_t length = 0;
    const char* all = findKernelSource("blocks_match_wht.cl_source", length);
    // Compares pointers, not contents: the rows must refer to the very same text and not to equal
    // copies.
    EXPECT_EQ(findKernelSource("blocks_match_wht_fast8.cl_source", length), all);
    EXPECT_EQ(findKernelSource("blocks_match_wht_fast.cl_source", length), all);
}

TEST(CLBuffer, MovingHandsTheHandleOver) {
    // A buffer without a context needs no device, so this part is checked even where the rest of
    // the test is skipped.
    CLBuffer empty;
    EXPECT_EQ(empty.mem(), nullptr);
    VUSK_REQUIRE_OPENCL();
    const auto context = openCLContexts().front();
    CLBuffer a(*context, 64, CL_MEM_READ_WRITE);
    const cl_mem handle = a.mem();
    ASSERT_NE(handle, nullptr);
    CLBuffer b(std::move(a));
    // Reading the moved-from buffer is intended. It must have given up its handle, or two objects
    // would release the same memory object.
    EXPECT_EQ(a.mem(), nullptr);
    EXPECT_EQ(a.size(), 0u);
    EXPECT_EQ(b.mem(), handle);
    EXPECT_EQ(b.size(), 64u);
    // The target already owns a 16-byte buffer, so the assignment has to replace an existing
    // handle and not just fill an empty one.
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
    // The two lookups return one shared object, so its arguments are shared as well. The next
    // lines show it: an argument added through first moves the index seen through second.
    EXPECT_EQ(first, second);
    first->resetArgs();
    // The cast makes the argument a memory object handle; OpenCL accepts a null handle for a
    // buffer parameter.
    first->addArg(static_cast<cl_mem>(nullptr));
    EXPECT_EQ(second->argIndex(), 1u);
    // A failed argument still advances the index.
    EXPECT_EQ(thrownBy([&] { first->addArg(0.5f); }), "OpenCLError->clSetKernelArg->CL_INVALID_ARG_SIZE");
    EXPECT_EQ(first->argIndex(), 2u);
    first->resetArgs();
    // The kernel has three parameters, so index 7 does not exist.
    EXPECT_EQ(thrownBy([&] { first->setArg(1.0f, 7); }), "OpenCLError->clSetKernelArg->CL_INVALID_ARG_INDEX");
}

TEST(CLContext, LocalSizesMustMatchTheGlobalOnes) {
    VUSK_REQUIRE_OPENCL();
    const auto context = openCLContexts().front();
    const auto kernel = context->kernelFromSource("saturation.cl_source", "applyRGB");
    EXPECT_EQ(thrownBy([&] {
                  // Two dimensions are set against one. Only the number of entries is compared at
                  // this point, and the mismatch is reported by the context's own message instead
                  // of an OpenCL status.
                  context->runKernel(*kernel, {32, 8}, {1024});
              }),
              "Local work group size array must be the same size as global work group size array and must contain "
              "number of elements equal to work dimensions");
}

TEST(CLContextsManager, HandsTheContextsOutInTurn) {
    VUSK_REQUIRE_OPENCL();
    const auto contexts = openCLContexts();
    auto& manager = CLContextsManager::instance();
    // Earlier tests may have moved the counter, so the test first takes a context and finds its
    // place in the list instead of expecting to begin at 0.
    const auto start = manager.getNextContext();
    std::size_t at = 0;
    while (contexts[at] != start) ++at;
    // Goes round the list twice to cover the wrap at its end. With two contexts and a start at
    // position 1, the expected positions are 0, 1, 0, 1.
    for (std::size_t i = 1; i <= 2 * contexts.size(); ++i)
        EXPECT_EQ(manager.getNextContext(), contexts[(at + i) % contexts.size()]);
    // An index may be larger than the position in the list but never smaller, so the two must not
    // be used in place of each other.
    for (std::size_t i = 0; i < contexts.size(); ++i) EXPECT_LE(i, contexts[i]->getIndex());
}

// Records which context works which chunk.
class RecordingProcessor : public PerPixelBaseEffect {
public:
    // The pointers serve only to tell contexts apart and do not keep them alive; the processor's
    // own list does that while they are compared.
    std::vector<std::pair<CLContext*, PixelChunk>> worked;
    std::mutex mutex;

protected:
    void processChunk(std::shared_ptr<CLContext> context, const PixelChunk& chunk) override {
        // Chunks for different contexts may be worked at the same time, so the shared list needs
        // the lock.
        std::lock_guard lock(mutex);
        worked.emplace_back(context.get(), chunk);
    }
};

TEST(PerPixelBaseEffect, SplitsIntoChunksOfAtMostTheChunkSize) {
    struct Case {
        std::uint32_t width, height;
        std::uint64_t chunkSize;
        // The expected pixel counts in order. Seven pixels at a chunk size of 3 give 3, 3 and a
        // shorter last chunk of 1; an image without width gives no chunks at all.
        std::vector<std::uint64_t> counts;
    } cases[] = {
        {100, 100, PerPixelBaseEffect::kDefaultChunkSize, {10000}},
        {7, 1, 3, {3, 3, 1}},
        {4, 3, 4, {4, 4, 4}},
        {0, 5, 4, {}},
    };
    // Sized for the largest case, 100 by 100 pixels of three floats. The smaller cases use only
    // its beginning.
    std::vector<float> pixels(3 * 100 * 100);
    for (const auto& c : cases) {
        RecordingProcessor processor;
        processor.setChunkSize(c.chunkSize);
        processor.setImages(pixels.data(), pixels.data(), c.width, c.height);
        // Must stop the test on a mismatch, because the loop below indexes the chunks by the
        // expected count.
        ASSERT_EQ(processor.chunks().size(), c.counts.size());
        std::uint64_t next = 0;
        for (std::size_t i = 0; i < c.counts.size(); ++i) {
            const PixelChunk& chunk = processor.chunks()[i];
            // Each chunk has to begin where the one before it ended, so together they cover the
            // image without a gap or an overlap.
            EXPECT_EQ(chunk.first, next);
            EXPECT_EQ(chunk.count, c.counts[i]);
            EXPECT_EQ(chunk.end, chunk.first + chunk.count);
            next = chunk.end;
        }
        processor.process();
        // Chunk k goes to context k modulo the number of contexts.
        const auto& contexts = processor.contexts();
        // Without a context nothing is worked, and the loop below then has no entries, so it never
        // divides by a context count of zero.
        EXPECT_EQ(processor.worked.size(), contexts.empty() ? 0 : c.counts.size());
        // The order of the recorded entries is not relied on. The chunk number is worked out from
        // its first pixel instead: for 7 pixels in chunks of 3, first is 6 in the last chunk, so
        // it is chunk 2.
        for (const auto& [context, chunk] : processor.worked)
            EXPECT_EQ(context, contexts[(chunk.first / c.chunkSize) % contexts.size()].get());
    }
}

TEST(CLContext, ArgumentIndexAdvancesEvenWhenTheCallFails) {
    VUSK_REQUIRE_OPENCL();
    const auto context = openCLContexts().front();
    const auto lock = context->acquire();
    // applyRGB has three parameters: (input, output, saturation).
    const auto kernel = context->kernelFromSource("saturation.cl_source", "applyRGB");
    // Twelve bytes hold one RGB pixel of floats. The kernel is never run here, so the same buffer
    // can stand for input and output.
    CLBuffer buffer(*context, 12, CL_MEM_READ_WRITE);
    kernel->resetArgs();
    kernel->addArg(buffer);
    kernel->addArg(buffer);
    kernel->addArg(0.5f);
    EXPECT_EQ(kernel->argIndex(), 3u);
    // All three parameters are set, so this fourth one has no place. The index still moves to 4,
    // and only resetArgs brings it back, so a caller must reset after a failure before setting
    // arguments again.
    EXPECT_EQ(thrownBy([&] { kernel->addArg(1.0f); }), "OpenCLError->clSetKernelArg->CL_INVALID_ARG_INDEX");
    EXPECT_EQ(kernel->argIndex(), 4u);
    kernel->resetArgs();
    EXPECT_EQ(kernel->argIndex(), 0u);
}

TEST(CLContext, UnknownSourcesAndKernelsLeaveTheCachesAsTheyWere) {
    VUSK_REQUIRE_OPENCL();
    const auto context = openCLContexts().front();
    struct Case {
        const char* source;
        const char* kernel;
        const char* text;
    } cases[] = {
        {"nosuch.cl_source", "process",
         "CLContext::kernelFromSource error: Cannot find: ('nosuch.cl_source', 'process')"},
        {"lut_mapping.cl_source", "applyLUT",
         "CLContext::kernelFromSource error: Cannot find: ('lut_mapping.cl_source', 'applyLUT')"},
    };
    // Counted first because earlier tests may have filled the caches of this shared context; only
    // the difference means anything.
    const std::size_t programs = context->cachedPrograms();
    const std::size_t kernels = context->cachedKernels();
    for (const auto& c : cases) {
        // The second row spells the name LUT_mapping.cl_source in small letters, which must not be
        // found. A lookup that fails this early may not leave an empty entry in either cache.
        EXPECT_EQ(thrownBy([&] { context->kernelFromSource(c.source, c.kernel); }), c.text);
        EXPECT_EQ(context->cachedPrograms(), programs) << c.source;
        EXPECT_EQ(context->cachedKernels(), kernels) << c.source;
    }

    // The context is the process's: a test before this one may have built
    // the kernel already.
    const auto first = context->kernelFromSource("zero_mem.cl_source", "process");
    // Read after the successful build, so the failed kernel name below can be shown to add neither
    // a program nor a kernel.
    const std::size_t built = context->cachedPrograms();
    const std::size_t builtKernels = context->cachedKernels();
    // At most one more and not exactly one more, since the kernel may have been cached already.
    EXPECT_LE(builtKernels, kernels + 1);
    EXPECT_EQ(context->kernelFromSource("zero_mem.cl_source", "process"), first);
    // A name the built source lacks keeps the program and builds nothing again.
    EXPECT_EQ(thrownBy([&] { context->kernelFromSource("zero_mem.cl_source", "noSuchKernel"); }),
              "OpenCLError->clCreateKernel->CL_INVALID_KERNEL_NAME");
    EXPECT_EQ(context->cachedPrograms(), built);
    EXPECT_EQ(context->cachedKernels(), builtKernels);
}

TEST(CLContext, BuildOptionsFollowTheVendor) {
    struct Case {
        const char* vendor;
        const char* options;
    } cases[] = {
        {"NVIDIA Corporation", "-D _WIN32"},
        {"Vendor NVIDIA", "-D _WIN32"},
        {"nvidia", ""},
        {"Advanced Micro Devices, Inc.", ""},
        {"", ""},
    };
    // The vendor is searched for "NVIDIA" at any position and with case respected: "Vendor NVIDIA"
    // gets the option and "nvidia" does not.
    for (const auto& c : cases) EXPECT_STREQ(buildOptionsFor(c.vendor), c.options) << c.vendor;
}

// Sources are read from the kernels directory when it has the file, from the
// embedded texts otherwise; a broken text prints its log and fails the build.
TEST(CLContext, KernelsDirectoryComesBeforeTheEmbeddedTexts) {
    VUSK_REQUIRE_OPENCL();
    const auto context = openCLContexts().front();
    // The process id keeps two runs of the tests from writing into the same directory.
    const auto directory = std::filesystem::temp_directory_path() / ("vusk-kernels-" + std::to_string(getpid()));
    std::filesystem::create_directories(directory);
    std::ofstream(directory / "saturation.cl_source")
        << "__kernel void fromFile(__global float* out) { out[0] = 1.0f; }";
    // The text is broken on purpose; it is used below for the failing build.
    std::ofstream(directory / "zero_mem.cl_source") << "__kernel void process( { broken";
    // Ends in a slash, as the directory is handed over as a prefix for the file names.
    const std::string prefix = directory.string() + "/";

    context->setKernelsDirectory(prefix);
    // Changing the directory has to empty the program cache. Otherwise a program built from the
    // embedded text in an earlier test would be returned in place of the one from the file.
    EXPECT_EQ(context->cachedPrograms(), 0u);
    EXPECT_NE(context->kernelFromSource("saturation.cl_source", "fromFile"), nullptr);
    // The file takes the place of the whole embedded text; the two are not merged. applyRGB exists
    // only in the embedded version, so it cannot be found now.
    EXPECT_EQ(thrownBy([&] { context->kernelFromSource("saturation.cl_source", "applyRGB"); }),
              "OpenCLError->clCreateKernel->CL_INVALID_KERNEL_NAME");

    // The notice about the missing file goes through this stream, so it has to be unmuted for the
    // capture to see it.
    consoleStream.muted = false;
    testing::internal::CaptureStdout();
    // The directory has no make_LUT file. The failed attempt to open it is reported, and the
    // kernel is then built from the embedded text.
    EXPECT_NE(context->kernelFromSource("make_LUT.cl_source", "vibranceLUT"), nullptr);
    const std::string console = testing::internal::GetCapturedStdout();
    consoleStream.muted = true;
    EXPECT_NE(console.find("Unable to open file"), std::string::npos) << console;

    // The stream is muted again by now, yet the log of a failed build must still be printed.
    testing::internal::CaptureStdout();
    EXPECT_EQ(thrownBy([&] { context->kernelFromSource("zero_mem.cl_source", "process"); }),
              "OpenCLError->Failed to build program executable->CL_BUILD_PROGRAM_FAILURE");
    EXPECT_FALSE(testing::internal::GetCapturedStdout().empty()) << "the build log is printed";
    // The two are saturation from its file and make_LUT from the embedded text. The program that
    // failed to build is not cached.
    EXPECT_EQ(context->cachedPrograms(), 2u);

    // Later tests use this same context, so the setting has to be undone. Finding applyRGB
    // afterwards shows that the program built from the file was dropped as well.
    context->setKernelsDirectory("");
    EXPECT_NE(context->kernelFromSource("saturation.cl_source", "applyRGB"), nullptr);
    std::filesystem::remove_all(directory);
}

TEST(CLContext, ZeroFillAndTheZeroKernelClearBuffers) {
    VUSK_REQUIRE_OPENCL();
    const auto context = openCLContexts().front();
    const auto lock = context->acquire();
    constexpr int kWidth = 5, kHeight = 3;
    // The result starts at 7, a value that neither the ones nor the zeros contain, so a read that
    // did nothing would be noticed.
    std::vector<float> ones(kWidth * kHeight, 1.0f), back(ones.size(), 7.0f);
    CLBuffer buffer(*context, ones.size() * sizeof(float), CL_MEM_READ_WRITE);

    context->writeBuffer(buffer, buffer.size(), ones.data());
    context->zeroBuffer(buffer);
    context->readBuffer(buffer, buffer.size(), back.data());
    EXPECT_EQ(back, std::vector<float>(ones.size(), 0.0f));

    // The buffer is filled with ones again; otherwise the zeros left by zeroBuffer would let the
    // kernel pass without doing anything.
    context->writeBuffer(buffer, buffer.size(), ones.data());
    const auto kernel = context->kernelFromSource("zero_mem.cl_source", "process");
    kernel->resetArgs();
    // The type is spelled out because the argument's size is passed to OpenCL and must match the
    // kernel's 32-bit integer.
    kernel->addArg(std::int32_t{kWidth});
    kernel->addArg(std::int32_t{kHeight});
    kernel->addArg(buffer);
    // Global sizes rounded up past the plane touch nothing outside it.
    const CLEventList done(context->enqueueKernel(*kernel, {8, 4}));
    // The plane has 5 by 3, or 15 values, while the 8 by 4 range starts 32 work items, so the
    // kernel itself has to leave out the ones beyond the width or height. The read is given the
    // event list so that it follows the kernel.
    context->readBuffer(buffer, buffer.size(), back.data(), true, done);
    EXPECT_EQ(back, std::vector<float>(ones.size(), 0.0f));
}

TEST(CLContext, TimedRunPrintsTheMeanTime) {
    VUSK_REQUIRE_OPENCL();
    const auto context = openCLContexts().front();
    const auto lock = context->acquire();
    CLBuffer buffer(*context, 8 * 4 * sizeof(float), CL_MEM_READ_WRITE);
    const auto kernel = context->kernelFromSource("zero_mem.cl_source", "process");
    kernel->resetArgs();
    kernel->addArg(std::int32_t{8});
    kernel->addArg(std::int32_t{4});
    kernel->addArg(buffer);
    EXPECT_GT(context->getMaxWorkGroupSize(), 0u);
    EXPECT_GT(context->getKernelWorkGroupSize(*kernel), 0u);
    testing::internal::CaptureStdout();
    // The local sizes come before the global ones. A mean of exactly 0 is accepted, since such a
    // short run may be too brief to measure.
    EXPECT_GE(context->runKernelTimed(*kernel, {1, 1}, {8, 4}, 2), 0.0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Execution time in milliseconds = "), std::string::npos);
    EXPECT_EQ(thrownBy([&] {
                  // One local size against two global ones. The message is the one from runKernel
                  // with a full stop added, so the two texts cannot share one expectation.
                  context->runKernelTimed(*kernel, {1}, {8, 4}, 1);
              }),
              "Local work group size array must be the same size as global work group size array and must contain "
              "number of elements equal to work dimensions.");
}

TEST(CLDeviceInfo, PrintsEveryFactBetweenRules) {
    VUSK_REQUIRE_OPENCL();
    const auto& info = openCLContexts().front()->device()->info();
    std::ostringstream out;
    info.print(out);
    const std::string rule(79, '*');
    const std::string text = out.str();
    // Searching backwards from position 0 can match only at the start, so the rule and the
    // platform name must open the text.
    EXPECT_EQ(text.rfind(rule + "\nCL_PLATFORM_NAME " + info.platformName + "\n", 0), 0u);
    // Each line is searched for with a line break on both sides, so only whole lines count. The
    // line for built-in kernels therefore has to end right after its space.
    for (const std::string& line :
         {"CL_DEVICE_NAME " + info.deviceName,
          std::string(info.isDedicated() ? "is dedicated " : "is integreted ") + info.deviceName,
          std::string("CL_DEVICE_BUILT_IN_KERNELS "), "CL_DRIVER_VERSION " + info.driverVersion})
        EXPECT_NE(text.find("\n" + line + "\n"), std::string::npos) << line;
    // Takes the last 80 characters, the 79 stars and the line break, so nothing may follow the
    // closing rule.
    EXPECT_EQ(text.substr(text.size() - rule.size() - 1), rule + "\n");
}

// The lists are built once per process, so these run in a fresh one.
class CLManagersProcess : public testing::Test {
protected:
    // In this style the child starts the test program again instead of continuing from a copy of
    // the parent. Its lists are therefore not built yet, whatever earlier tests did.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(CLManagersProcess, WithoutProcessorDevicesNoneIsListed) {
    // The setting has to be stored before the manager is first used, because the lists are built
    // only once. Machines with other devices pass through the loop alone; the empty case is
    // checked only where nothing is left.
    EXPECT_EXIT(
        {
            setSetting<bool>(kOpenCLAllowCPUDevicesSetting, false);
            auto& manager = CLContextsManager::instance();
            for (const auto& context : manager.contexts())
                if (context->device()->info().type & CL_DEVICE_TYPE_CPU) std::exit(1);
            if (manager.empty()) {
                // Without any context the OpenCL path must report itself as disabled.
                if (openCLPathEnabled()) std::exit(2);
                if (thrownBy([&] { manager.getNextContext(); }) != "CLContextsManager::getNextContext(): No context")
                    std::exit(3);
                // The text names getNextContext although getDedicatedContext was called, because
                // the call falls back on it when there is no dedicated context.
                if (thrownBy([&] { manager.getDedicatedContext(); }) !=
                    "CLContextsManager::getNextContext(): No context")
                    std::exit(4);
            }
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(CLManagersProcess, DevicesAreListedForAnEffectOnlyWhenTheSwitchIsOn) {
    // Processor devices are admitted, so a CPU driver counts as a device here.
    struct Case {
        const char* what;
        int stored;  // -1: "OpenCLprocessing.enable" missing, else its value
    } cases[] = {{"switch missing", -1}, {"switch off", 0}, {"switch on", 1}};
    for (const Case& c : cases) {
        // Each case gets a child process of its own, so the settings and lists of one case cannot
        // reach the next.
        EXPECT_EXIT(
            {
                setSetting<bool>(kOpenCLAllowCPUDevicesSetting, true);
                if (c.stored >= 0) setSetting<bool>(kOpenCLEnableSetting, c.stored == 1);
                const bool enabled = openCLPathEnabled();
                if (c.stored != 1) {
                    if (enabled) std::exit(1);
                    // With the switch missing or off, asking whether the path is enabled must not
                    // build the lists. listed() can be asked without creating them, unlike
                    // instance().
                    if (CLDevicesManager::listed() || CLContextsManager::listed()) std::exit(2);
                    // The question must not store a default either: a missing switch stays
                    // missing, and a stored 0 stays stored.
                    if (hasSetting(kOpenCLEnableSetting) != (c.stored == 0)) std::exit(3);
                    // Tear-down empties lists that exist; it makes none.
                    vuskTearDown();
                    if (CLDevicesManager::listed() || CLContextsManager::listed()) std::exit(4);
                } else {
                    if (!CLContextsManager::listed()) std::exit(5);
                    // With the switch on, the path is enabled exactly when there is a context, so
                    // equal values of enabled and empty() mean a failure.
                    if (enabled == CLContextsManager::instance().empty()) std::exit(6);
                }
                std::exit(0);
            },
            testing::ExitedWithCode(0), "")
            << c.what;
    }
}

TEST_F(CLManagersProcess, TearDownEmptiesTheSameManagers) {
    // Tear-down empties the lists in place: a reference to the manager taken earlier stays valid,
    // and the round-robin counter keeps its value. Code that asks for a context afterwards gets
    // the exception and not a rebuilt list. On a machine without devices, all but the last check
    // still apply.
    EXPECT_EXIT(
        {
            auto& manager = CLContextsManager::instance();
            const bool hadContexts = !manager.empty();
            const auto kept = hadContexts ? manager.getNextContext() : nullptr;
            const std::int32_t counter = manager.nextIndex();
            vuskTearDown();
            if (&CLContextsManager::instance() != &manager) std::exit(1);
            if (!manager.empty() || !CLDevicesManager::instance().devices().empty()) std::exit(2);
            if (manager.nextIndex() != counter) std::exit(3);
            if (thrownBy([&] { manager.getNextContext(); }) != "CLContextsManager::getNextContext(): No context")
                std::exit(4);
            // A context still held keeps working after the lists let it go.
            if (hadContexts && !CLBuffer(*kept, 16, CL_MEM_READ_WRITE).mem()) std::exit(5);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

// Two contexts on one device stand for two devices; the doubled list stays in
// the child process only.
TEST_F(CLManagersProcess, RoundRobinVisitsEveryContextInTurn) {
    // Skips in the parent, before a child is started, since there must be a first context to
    // double.
    VUSK_REQUIRE_OPENCL();
    // After the three calls the counter stands at 3. getDedicatedContext moves it to 4 only when
    // it has to fall back on the next context in turn, so that step is checked just for a result
    // that is not dedicated.
    EXPECT_EXIT(
        {
            doubleTheFirstContext();
            auto& manager = CLContextsManager::instance();
            const auto contexts = manager.contexts();
            if (contexts.size() != 2) std::exit(1);
            // Nothing asked for a context yet in this process: 0, 1, 0.
            for (std::size_t expected : {0, 1, 0})
                if (manager.getNextContext() != contexts[expected]) std::exit(2);
            if (manager.nextIndex() != 3) std::exit(3);
            const auto dedicated = manager.getDedicatedContext();
            if (!dedicated->isDedicated() && manager.nextIndex() != 4) std::exit(4);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
