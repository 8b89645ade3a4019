#include <gtest/gtest.h>

#include <lcms2.h>

#include <cmath>
#include <fstream>
#include <random>

#include "GpuTestSupport.h"
#include "color/ColorTransform.h"
#include "common/TestUtil.h"
#include "effects/color/LUTMappingEffect.h"
#include "frame/Settings.h"

namespace {

using namespace vusk;
using namespace vusk::test;

using RgbImage = _ImageData<PixelRGB<float>>;

// Working-space colours of the sRGB gamut, some pushed past 0..1.
std::shared_ptr<RgbImage> photoLikeImage(int w, int h, unsigned seed) {
    auto image = std::make_shared<RgbImage>(_Size<int>(w, h), TOLVA_RGB);
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> d(0.05f, 0.95f);
    for (unsigned long long i = 0; i < image->area(); ++i) image->data()[i] = {d(gen), d(gen), d(gen)};
    void* toTolva = createSrgbToTolvaTransform();
    cmsDoTransform(static_cast<cmsHTRANSFORM>(toTolva), image->data(), image->data(),
                   static_cast<cmsUInt32Number>(image->area()));
    cmsDeleteTransform(static_cast<cmsHTRANSFORM>(toTolva));
    image->data()[0] = {1.4f, 0.5f, -0.2f};
    return image;
}

void writeLook(const std::filesystem::path& path, bool threeD) {
    std::ofstream out(path);
    if (threeD) {
        const int n = 33;
        out << "LUT_3D_SIZE " << n << "\nDOMAIN_MIN 0 0 0\nDOMAIN_MAX 1 1 2\n";
        for (int b = 0; b < n; ++b)
            for (int g = 0; g < n; ++g)
                for (int r = 0; r < n; ++r) {
                    const float x = r / float(n - 1), y = g / float(n - 1), z = b / float(n - 1);
                    out << std::pow(x, 0.8f) * 0.9f + 0.1f * z << ' ' << std::pow(y, 1.3f) << ' ' << 2.0f * (0.2f + 0.8f * z)
                        << '\n';
                }
    } else {
        const int n = 33;
        out << "LUT_1D_SIZE " << n << "\nDOMAIN_MIN -1 0 0\nDOMAIN_MAX 1 1 1\n";
        for (int i = 0; i < n; ++i) {
            const float x = i / float(n - 1);
            out << 2.0f * std::pow(x, 0.8f) - 1.0f << ' ' << x * x << ' ' << 1.0f - 0.5f * x << '\n';
        }
    }
}

std::shared_ptr<LUTMappingEffect> lutEffect(bool openCL, const std::string& path, float amount, float contrast,
                                            float saturation) {
    setSetting<bool>(kOpenCLEnableSetting, openCL);
    auto effect = std::make_shared<LUTMappingEffect>();
    setSetting<bool>(kOpenCLEnableSetting, false);
    auto& p = effect->parameters();
    p[0].setOptionalData(Parameter::OptionalData(path));
    p[1].setValue(amount);
    p[2].setValue(contrast);
    p[3].setValue(saturation);
    return effect;
}

TEST(LUTMappingOpenCL, DevicesAgreeWithTheCoresWithinTwoLevels) {
    VUSK_REQUIRE_OPENCL();
    TempDir dir;
    writeLook(dir / "look3d.cube", true);
    writeLook(dir / "look1d.cube", false);
    const auto in = photoLikeImage(30, 20, 21);
    struct Case {
        const char* file;
        float amount, contrast, saturation;
    } cases[] = {
        {"look3d.cube", 100, 0, 0}, {"look3d.cube", 60, 40, -30}, {"look1d.cube", 100, 0, 0}, {"look1d.cube", 80, -50, 60},
    };
    for (const auto& c : cases) {
        const std::string path = (dir / c.file).string();
        auto gpu = lutEffect(true, path, c.amount, c.contrast, c.saturation);
        auto cpu = lutEffect(false, path, c.amount, c.contrast, c.saturation);
        ASSERT_TRUE(gpu->usesOpenCL());
        ASSERT_FALSE(cpu->usesOpenCL());
        auto a = std::make_shared<RgbImage>(in->size(), TOLVA_RGB), b = std::make_shared<RgbImage>(in->size(), TOLVA_RGB);
        EffectCallContext ca(in, a, nullptr, in->rect(), nullptr, nullptr), cb(in, b, nullptr, in->rect(), nullptr, nullptr);
        ASSERT_TRUE(gpu->processImageWrapper(ca)) << c.file;
        ASSERT_TRUE(cpu->processImageWrapper(cb)) << c.file;
        // Twice: the second run uses the device's kept table.
        ASSERT_TRUE(gpu->processImageWrapper(ca)) << c.file;
        for (int i = 0; i < 600; ++i) {
            EXPECT_NEAR(a->data()[i].r, b->data()[i].r, 2.0f / 255.0f) << c.file << " pixel " << i;
            EXPECT_NEAR(a->data()[i].g, b->data()[i].g, 2.0f / 255.0f) << c.file << " pixel " << i;
            EXPECT_NEAR(a->data()[i].b, b->data()[i].b, 2.0f / 255.0f) << c.file << " pixel " << i;
        }
    }
}

TEST(LUTMappingOpenCL, ABadFileFailsWithTheOutputUnwritten) {
    VUSK_REQUIRE_OPENCL();
    TempDir dir;
    std::ofstream(dir / "bad.cube") << "LUT_3D_SIZE 2\n0 0 0\n";
    auto effect = lutEffect(true, (dir / "bad.cube").string(), 100, 0, 0);
    auto in = std::make_shared<RgbImage>(_Size<int>(3, 2), PixelRGB<float>(0.5f), TOLVA_RGB);
    auto out = std::make_shared<RgbImage>(_Size<int>(3, 2), PixelRGB<float>(-7.0f), TOLVA_RGB);
    EffectCallContext ctx(in, out, nullptr, in->rect(), nullptr, nullptr);
    bool ok = true;
    testing::internal::CaptureStdout();
    captureStderr([&] { ok = effect->processImage(ctx); });
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(ok);
    EXPECT_EQ(out->data()[0], PixelRGB<float>(-7.0f));
}

}  // namespace
