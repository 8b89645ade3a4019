/*
 * Compares the OpenCL vibrance code with the cores and checks how the processor reuses its tables.
 * The first test runs two effects, built with the OpenCL setting on and off, over one random
 * image. The second drives the processor directly with a few chosen colours and counts how often
 * it fills its tables.
 */
#include <gtest/gtest.h>

#include <random>

#include "GpuTestSupport.h"
#include "common/WorkCountsOf.h"
#include "effects/color/KavexVibranceEffect.h"
#include "frame/Settings.h"
#include "gpu/VibranceOCL.h"

namespace {

using namespace vusk;
using namespace vusk::test;

using RgbImage = _ImageData<PixelRGB<float>>;

// The seed fixes the image, and values from -0.1 to 1.1 include some outside the usual range.
std::shared_ptr<RgbImage> randomImage(int w, int h, unsigned seed) {
    auto image = std::make_shared<RgbImage>(_Size<int>(w, h), TOLVA_RGB);
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> d(-0.1f, 1.1f);
    for (unsigned long long i = 0; i < image->area(); ++i) image->data()[i] = {d(gen), d(gen), d(gen)};
    return image;
}

// A failed run is reported but doesn't stop here, since a function that returns a value can't use
// ASSERT_TRUE.
std::shared_ptr<RgbImage> run(Effect& effect, const std::shared_ptr<const RgbImage>& in) {
    auto out = std::make_shared<RgbImage>(in->size(), TOLVA_RGB);
    EffectCallContext ctx(in, out, nullptr, in->rect(), nullptr, nullptr);
    EXPECT_TRUE(effect.processImageWrapper(ctx));
    return out;
}

TEST(VibranceOpenCL, DevicesAgreeWithTheCores) {
    VUSK_REQUIRE_OPENCL();
    setSetting<bool>(kOpenCLEnableSetting, true);
    KavexVibranceEffect gpu;
    setSetting<bool>(kOpenCLEnableSetting, false);
    KavexVibranceEffect cpu;
    ASSERT_TRUE(gpu.usesOpenCL());
    ASSERT_FALSE(cpu.usesOpenCL());
    const auto in = randomImage(40, 30, 12);
    for (float value : {-100.0f, -40.0f, 30.0f, 100.0f}) {
        // Both effects need the same parameters before the runs, or the difference would come from
        // the settings and not from the device.
        for (auto* effect : {&gpu, &cpu}) {
            effect->parameters()[0].setValue(value);
            effect->parameters()[1].setValue(0.0f);
        }
        const auto a = run(gpu, in), b = run(cpu, in);
        for (int i = 0; i < 1200; ++i) {
            EXPECT_NEAR(a->data()[i].r, b->data()[i].r, 2.0f / 255.0f) << value << " pixel " << i;
            EXPECT_NEAR(a->data()[i].g, b->data()[i].g, 2.0f / 255.0f) << value << " pixel " << i;
            EXPECT_NEAR(a->data()[i].b, b->data()[i].b, 2.0f / 255.0f) << value << " pixel " << i;
        }
    }
}

TEST(VibranceOpenCL, TablesAreMadeOncePerAmountGreysStayExcessRides) {
    VUSK_REQUIRE_OPENCL();
    VibranceOCL processor(33);
    std::vector<PixelRGB<float>> in = {{0.3f, 0.3f, 0.3f}, {0.8f, 0.8f, 0.8f}, {1.5f, 0.5f, 0.5f}, {0.7f, 0.2f, 0.4f}};
    std::vector<PixelRGB<float>> out(in.size());
    // Buffers and size stay the same on each call, so the amount is the only reason for new
    // tables.
    const auto once = [&](float amount) {
        processor.prepare(reinterpret_cast<const float*>(in.data()), reinterpret_cast<float*>(out.data()), 4, 1,
                          amount);
        processor.process();
    };
    once(0.3f);
    once(0.3f);
    // The second run with 0.3 must reuse the tables of the first.
    EXPECT_EQ(test::tableFills(&processor), 1);
    // The first two inputs are greys, which vibrance must leave alone.
    for (int i = 0; i < 2; ++i) {
        EXPECT_NEAR(out[i].r, in[i].r, 1e-5f);
        EXPECT_NEAR(out[i].g, in[i].g, 1e-5f);
        EXPECT_NEAR(out[i].b, in[i].b, 1e-5f);
    }
    once(0.0f);
    // A new amount costs one more fill, and 0 is no exception.
    EXPECT_EQ(test::tableFills(&processor), 2);
    // Amount 0 keeps colours (up to the curves); 0.5 above 1 rides on top.
    EXPECT_NEAR(out[2].r, 1.5f, 2e-3f);
    // The margin is wider than for the greys because colours pass through the curves even at
    // amount 0.
    EXPECT_NEAR(out[3].g, 0.2f, 2e-3f);
}

}  // namespace
