// The whole-image kernels of the grain filter source, run one by one on the
// first OpenCL device against the host's noise, box mean and blend.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "GpuTestSupport.h"
#include "common/BoxMeanReference.h"
#include "effects/EffectTestImages.h"
#include "filters/GrainHelpers.h"

namespace vusk {
namespace {

using Plane = std::vector<float>;
constexpr char kSource[] = "grain_fliter.cl_source";

// Each test uploads its inputs, runs one or more kernels and compares the downloaded result with
// the host's. The context stays locked from SetUp until the fixture is destroyed.
class GrainKernels : public ::testing::Test {
protected:
    void SetUp() override {
        // The skip returns from SetUp, and GoogleTest then does not run the test body, so no test
        // sees a null context.
        VUSK_REQUIRE_OPENCL();
        context = test::openCLContexts().front();
        lock = context->acquire();
    }

    // The buffer holding a copy of values.
    template <class T>
    CLBuffer upload(const std::vector<T>& values) {
        CLBuffer buffer(*context, values.size() * sizeof(T), CL_MEM_READ_WRITE);
        context->writeBuffer(buffer, buffer.size(), values.data());
        return buffer;
    }
    template <class T>
    std::vector<T> download(const CLBuffer& buffer, std::size_t count) {
        // T need not be the type that was uploaded: normalizeGrainBuff turns the 32-bit integer
        // sums into floats in place. count is in elements and must fit the buffer.
        std::vector<T> values(count);
        context->readBuffer(buffer, count * sizeof(T), values.data());
        return values;
    }
    // Sets the arguments in order and runs the kernel to its end.
    template <class... Args>
    void run(const char* name, const CLContext::Sizes& global, const Args&... args) {
        const auto kernel = context->kernelFromSource(kSource, name);
        // The fold below runs left to right, so the arguments are added in the order of the call.
        kernel->resetArgs();
        (kernel->addArg(args), ...);
        kernel->resetArgs();
        context->runKernel(*kernel, global);
        context->finish();
    }
    bool hasDoubles() const {
        return context->device()->info().deviceExtensions.find("cl_khr_fp64") != std::string::npos;
    }

    std::shared_ptr<CLContext> context;
    // Declared after context, so it is destroyed first and unlocks before the context is let go.
    std::unique_lock<std::mutex> lock;
};

TEST_F(GrainKernels, SampledNoiseIsTheHostsNoise) {
    struct Case {
        const char* what;
        int width, height;  // of the sampled plane
        float stepX, stepY;
        int x, y;
    } cases[] = {
        {"1:1 panned", 11, 7, 1.0f, 1.0f, 13, 9},
        {"every 2.5th column, every 2nd row", 9, 6, 2.5f, 2.0f, 0, 3},
    };
    const int imgWidth = 60, imgHeight = 40;
    for (const Case& c : cases) {
        const std::size_t n = static_cast<std::size_t>(c.width) * c.height;
        // -1 lies outside the noise's range, so an unwritten pixel fails the range check below.
        const CLBuffer plane = upload(Plane(n, -1.0f));
        run("makeGrainBuffB", {static_cast<std::size_t>(c.width), static_cast<std::size_t>(c.height)}, plane,
            std::int32_t{c.width}, c.stepX, c.stepY, std::int32_t{c.x}, std::int32_t{c.y}, std::int32_t{imgWidth},
            std::int32_t{imgHeight});
        const Plane got = download<float>(plane, n);
        std::size_t close = 0;
        for (int j = 0; j < c.height; ++j)
            for (int i = 0; i < c.width; ++i) {
                // The position is computed in float, then cut to an integer: a step of 2.5 from 0
                // reads columns 0, 2, 5, 7, 10, and a step of 2 from 3 reads rows 3, 5, 7.
                const int x = static_cast<int>(static_cast<float>(i) * c.stepX + static_cast<float>(c.x));
                const int y = static_cast<int>(static_cast<float>(j) * c.stepY + static_cast<float>(c.y));
                const float want = getRnd(x, y, imgWidth, imgHeight), value = got[j * c.width + i];
                // With doubles the device rounds the sine as the host does;
                // without, a last-place difference of its float sine moves
                // some fractions visibly.
                if (hasDoubles()) {
                    ASSERT_NEAR(value, want, 1e-6f) << c.what << " at " << i << "," << j;
                }
                ASSERT_GE(value, 0.0f);
                ASSERT_LT(value, 1.0f);
                close += std::fabs(value - want) <= 1e-3f;
            }
        EXPECT_GE(static_cast<double>(close), 0.75 * static_cast<double>(n)) << c.what;
    }
}

TEST_F(GrainKernels, SummedNoiseIsTheMeanOfEachCell) {
    // A 10 x 6 rectangle at (3, 2) into cells of 2 x 2 pixels; the plane is
    // one column wider than the rectangle covers.
    const int cellsWide = 6, cellsHigh = 3, rectWidth = 10, rectHeight = 6, rectX = 3, rectY = 2;
    const int imgWidth = 50, imgHeight = 30;
    const std::size_t cells = static_cast<std::size_t>(cellsWide) * cellsHigh;
    // Both buffers start with values that would spoil a cell if zeroingBuff missed it, since
    // makeGrainBuffA adds to what is there.
    const CLBuffer sums = upload(std::vector<std::int32_t>(cells, 12345));
    const CLBuffer counts = upload(std::vector<std::int32_t>(cells, -7));
    run("zeroingBuff", {cells}, sums);
    run("zeroingBuff", {cells}, counts);
    EXPECT_EQ(download<std::int32_t>(sums, cells), std::vector<std::int32_t>(cells, 0));
    // The factor 0.5 turns a column of the rectangle into a cell: columns 0 to 9 fall into cells 0
    // to 4, so cell 5 of each row stays empty.
    run("makeGrainBuffA", {static_cast<std::size_t>(rectWidth), static_cast<std::size_t>(rectHeight)}, sums, counts,
        std::int32_t{cellsWide}, 0.5f, 0.5f, std::int32_t{rectX}, std::int32_t{rectY}, std::int32_t{imgWidth},
        std::int32_t{imgHeight});
    // Read before normalizeGrainBuff runs, so that the check does not depend on what that kernel
    // leaves in counts.
    const std::vector<std::int32_t> counted = download<std::int32_t>(counts, cells);
    run("normalizeGrainBuff", {cells}, sums, counts);
    const Plane means = download<float>(sums, cells);
    for (int cy = 0; cy < cellsHigh; ++cy)
        for (int cx = 0; cx < cellsWide; ++cx) {
            const std::size_t k = static_cast<std::size_t>(cy) * cellsWide + cx;
            // A count of 0 must not become a division by zero; the mean is set to 0.5, the grain
            // that leaves a colour unchanged.
            if (cx == cellsWide - 1) {
                EXPECT_EQ(counted[k], 0);
                EXPECT_EQ(means[k], 0.5f) << "an empty cell is neutral";
                continue;
            }
            EXPECT_EQ(counted[k], 4) << cx << "," << cy;
            // Cell (1, 0) averages the noise at columns 5 and 6 and rows 2 and 3. Rounding to
            // 1/1024 is off by at most half a step, and the mean of four such errors is no larger,
            // hence the 0.5f / 1024.0f below.
            float want = 0.0f;
            for (int j = 0; j < 2; ++j)
                for (int i = 0; i < 2; ++i)
                    want += getRnd(rectX + 2 * cx + i, rectY + 2 * cy + j, imgWidth, imgHeight) / 4.0f;
            // Each value is added rounded to 1/1024 (and the device's sine
            // may move it by a few thousandths).
            EXPECT_NEAR(means[k], want, hasDoubles() ? 0.5f / 1024.0f + 1e-6f : 0.01f) << cx << "," << cy;
        }
}

// Clipping divides by the pixels inside the image: a box of side 3 averages 4 pixels in a corner
// and 6 along an edge, where replicated borders would still count 9.
TEST_F(GrainKernels, BoxMeansAreClippedToTheImage) {
    const int w = 9, h = 7;
    const auto image = test::makeRandomImage(w, h, 21);
    const std::size_t n = image->area();
    const std::vector<PixelRGB<float>> rgb(image->data(), image->data() + n);
    Plane green(n);
    for (std::size_t i = 0; i < n; ++i) green[i] = rgb[i].g;
    // Side 1 gives back the image. Side 15 is larger than the 9 x 7 image, so at its middle the
    // box covers all of it.
    for (const std::int32_t side : {1, 3, 5, 15}) {
        const auto want = test::boxMeanReference(rgb.data(), w, h, side, side / 2, test::BoxBorder::Clip);
        const CLBuffer in = upload(rgb), out = upload(std::vector<PixelRGB<float>>(n));
        run("boxBlurRGB", {w, h}, in, out, std::int32_t{w}, std::int32_t{h}, side);
        const auto got = download<PixelRGB<float>>(out, n);
        // The one-channel kernel runs on the green values alone, so the green of the same
        // reference serves for it.
        const CLBuffer inF = upload(green), outF = upload(Plane(n, -1.0f));
        run("boxBlurF", {w, h}, inF, outF, std::int32_t{w}, std::int32_t{h}, side);
        const Plane gotF = download<float>(outF, n);
        for (std::size_t i = 0; i < n; ++i) {
            ASSERT_NEAR(got[i].r, want[i].r, 1e-5f) << side << " at " << i;
            ASSERT_NEAR(got[i].g, want[i].g, 1e-5f) << side << " at " << i;
            ASSERT_NEAR(got[i].b, want[i].b, 1e-5f) << side << " at " << i;
            ASSERT_NEAR(gotF[i], want[i].g, 1e-5f) << side << " at " << i;
        }
    }
}

TEST_F(GrainKernels, BlendIsTheHostsSoftLightThroughTheRoughnessCurve) {
    const int w = 8, h = 5;
    const auto image = test::makeRandomImage(w, h, 3);
    const std::size_t n = image->area();
    const std::vector<PixelRGB<float>> rgb(image->data(), image->data() + n);
    // Filled with 40 values from -0.3 to 1.3 in even steps of 1.6 / 39, about 0.041.
    Plane grain(n);
    // Inside [0, 1] and past both ends, where the curve adds the excess back
    // and the clamp takes it off.
    for (std::size_t i = 0; i < n; ++i) grain[i] = -0.3f + 1.6f * static_cast<float>(i) / static_cast<float>(n - 1);
    struct Case {
        float amount, roughness;
    } cases[] = {{1.0f, 0.0f}, {0.6f, 0.6f}, {0.3f, 2.0f}, {0.0f, 1.0f}};
    for (const Case& c : cases) {
        const CLBuffer grainBuffer = upload(grain), in = upload(rgb), out = upload(std::vector<PixelRGB<float>>(n));
        run("applyGrain", {w, h}, grainBuffer, in, out, std::int32_t{w}, c.amount, c.roughness);
        const auto got = download<PixelRGB<float>>(out, n);
        for (std::size_t i = 0; i < n; ++i) {
            // The curve comes before the clamp: it gets the values past 0 and 1 as they are, and
            // the clamp then brings its result back into [0, 1] for the blend.
            const float g = std::clamp(nonDestructiveContrast(grain[i], c.roughness), 0.0f, 1.0f);
            // The device's power function has an accuracy of its own.
            ASSERT_NEAR(got[i].r, blendGrain(rgb[i].r, g, c.amount), 1e-4f) << c.roughness << " at " << i;
            ASSERT_NEAR(got[i].g, blendGrain(rgb[i].g, g, c.amount), 1e-4f) << c.roughness << " at " << i;
            ASSERT_NEAR(got[i].b, blendGrain(rgb[i].b, g, c.amount), 1e-4f) << c.roughness << " at " << i;
        }
    }
}

}  // namespace
}  // namespace vusk
