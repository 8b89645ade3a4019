/*
 * Checks the OpenCL saturation code against the per-pixel code that runs on the cores. One test
 * drives the processor directly and takes saturatePixel as the reference. The other builds two
 * effects through the factory, one with the OpenCL setting on and one with it off, and compares
 * their images. Both feed seeded random pixels and allow 1e-6 of difference per channel.
 */
#include <gtest/gtest.h>

#include <random>

#include "GpuTestSupport.h"
#include "effects/color/SaturationEffect.h"
#include "frame/EffectIds.h"
#include "frame/Settings.h"
#include "gpu/PerPixelBaseEffect.h"
#include "processing/EffectFactory.h"

namespace {

using namespace vusk;
using namespace vusk::test;

// The range reaches below 0 and above 1, so code that clamps its input on one side only shows up
// as a difference. The fixed seed repeats the same pixels on each run, which keeps a reported
// pixel index meaningful.
std::vector<PixelRGB<float>> randomPixels(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> d(-0.2f, 1.3f);
    std::vector<PixelRGB<float>> pixels(n);
    for (auto& p : pixels) p = {d(gen), d(gen), d(gen)};
    return pixels;
}

TEST(SaturationOpenCL, ProcessorMatchesTheCoresOverSeveralChunks) {
    VUSK_REQUIRE_OPENCL();
    // 37 * 11 is 407 pixels, which chunks of 100 don't divide evenly, so the short last chunk is
    // exercised too.
    const std::uint32_t w = 37, h = 11;
    const auto in = randomPixels(w * h, 3);
    for (float s : {0.0f, 0.5f, 1.0f, 2.0f}) {
        SaturationPPOCL processor;
        processor.setChunkSize(100);  // five chunks, the last of 7 pixels
        // The fill lies far from the input range, so a pixel that no chunk writes fails the
        // comparison below.
        std::vector<PixelRGB<float>> out(in.size(), PixelRGB<float>(-9.0f));
        processor.prepare(reinterpret_cast<const float*>(in.data()), reinterpret_cast<float*>(out.data()), w, h, s);
        EXPECT_EQ(processor.chunks().size(), 5u);
        processor.process();
        for (std::size_t i = 0; i < in.size(); ++i) {
            const PixelRGB<float> expected = saturatePixel(in[i], s);
            EXPECT_NEAR(out[i].r, expected.r, 1e-6f) << s << " pixel " << i;
            EXPECT_NEAR(out[i].g, expected.g, 1e-6f) << s << " pixel " << i;
            EXPECT_NEAR(out[i].b, expected.b, 1e-6f) << s << " pixel " << i;
        }
        // In place, one buffer for both.
        auto same = in;
        // The same processor is prepared a second time with other pointers, so nothing may be left
        // over from the first run. Reading and writing one buffer must give what separate buffers
        // gave.
        processor.prepare(reinterpret_cast<const float*>(same.data()), reinterpret_cast<float*>(same.data()), w, h, s);
        processor.process();
        for (std::size_t i = 0; i < in.size(); ++i) EXPECT_NEAR(same[i].g, out[i].g, 1e-7f);
    }
}

TEST(SaturationOpenCL, EffectTakesTheOpenCLPathWhenSwitchedOn) {
    VUSK_REQUIRE_OPENCL();
    // The setting is on only while the first effect is made. That effect must still report OpenCL
    // after the setting is off again, so the path is fixed by the time the factory returns.
    setSetting<bool>(kOpenCLEnableSetting, true);
    auto gpu = EffectFactory::instance().makeEffectWithID(effect_id::VUSKSaturationEffect, nullptr);
    setSetting<bool>(kOpenCLEnableSetting, false);
    auto cpu = EffectFactory::instance().makeEffectWithID(effect_id::VUSKSaturationEffect, nullptr);
    // Without these two checks both effects could take the same path, and the comparison below
    // would pass without testing anything.
    ASSERT_TRUE(std::static_pointer_cast<SaturationEffect>(gpu)->usesOpenCL());
    ASSERT_FALSE(std::static_pointer_cast<SaturationEffect>(cpu)->usesOpenCL());

    const auto pixels = randomPixels(24 * 9, 8);
    auto in = std::make_shared<_ImageData<PixelRGB<float>>>(_Size<int>(24, 9), TOLVA_RGB);
    std::copy(pixels.begin(), pixels.end(), in->data());
    for (float value : {-100.0f, -50.0f, 35.0f, 100.0f}) {
        gpu->parameters()[0].setValue(value);
        cpu->parameters()[0].setValue(value);
        auto a = std::make_shared<_ImageData<PixelRGB<float>>>(in->size(), TOLVA_RGB);
        auto b = std::make_shared<_ImageData<PixelRGB<float>>>(in->size(), TOLVA_RGB);
        EffectCallContext ca(in, a, nullptr, in->rect(), nullptr, nullptr);
        EffectCallContext cb(in, b, nullptr, in->rect(), nullptr, nullptr);
        ASSERT_TRUE(gpu->processImageWrapper(ca));
        ASSERT_TRUE(cpu->processImageWrapper(cb));
        for (int i = 0; i < 24 * 9; ++i) {
            EXPECT_NEAR(a->data()[i].r, b->data()[i].r, 1e-6f) << value;
            EXPECT_NEAR(a->data()[i].g, b->data()[i].g, 1e-6f) << value;
            EXPECT_NEAR(a->data()[i].b, b->data()[i].b, 1e-6f) << value;
        }
    }
}

}  // namespace
