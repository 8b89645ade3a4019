#include <gtest/gtest.h>

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <fstream>
#include <random>
#include <vector>

#include "GpuTestSupport.h"
#include "color/ColorTransform.h"
#include "common/CubeFiles.h"
#include "common/TestUtil.h"
#include "effects/color/LUTMappingEffect.h"
#include "gpu/PerPixelBaseEffect.h"
#include "frame/Settings.h"
#include "gpu/CLManagers.h"

namespace {

using namespace vusk;
using namespace vusk::test;

using RgbImage = _ImageData<PixelRGB<float>>;

// Working-space colours of the sRGB gamut (sRGB channels in lo..hi).
std::shared_ptr<RgbImage> srgbGamutImage(int w, int h, unsigned seed, float lo, float hi) {
    auto image = std::make_shared<RgbImage>(_Size<int>(w, h), TOLVA_RGB);
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> d(lo, hi);
    for (unsigned long long i = 0; i < image->area(); ++i) image->data()[i] = {d(gen), d(gen), d(gen)};
    void* toTolva = createSrgbToTolvaTransform();
    cmsDoTransform(static_cast<cmsHTRANSFORM>(toTolva), image->data(), image->data(),
                   static_cast<cmsUInt32Number>(image->area()));
    cmsDeleteTransform(static_cast<cmsHTRANSFORM>(toTolva));
    return image;
}

// Working-space colours of the sRGB gamut, one pushed past 0..1.
std::shared_ptr<RgbImage> photoLikeImage(int w, int h, unsigned seed) {
    auto image = srgbGamutImage(w, h, seed, 0.05f, 0.95f);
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
                    out << std::pow(x, 0.8f) * 0.9f + 0.1f * z << ' ' << std::pow(y, 1.3f) << ' '
                        << 2.0f * (0.2f + 0.8f * z) << '\n';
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

// A 1-D cube file of n entries whose entry for x is f(x) on every channel.
void writeCurve(const std::filesystem::path& path, int n, const std::function<float(float)>& f) {
    std::ofstream out(path);
    out.precision(9);
    out << "LUT_1D_SIZE " << n << "\n";
    for (int i = 0; i < n; ++i) {
        const float v = f(i / float(n - 1));
        out << v << ' ' << v << ' ' << v << '\n';
    }
}

// Past 0..1 at both ends: the table leaves its own domain.
PixelRGB<float> spillingColour(float r, float g, float b) {
    return {1.6f * r - 0.3f, 1.6f * g - 0.3f, 1.6f * b - 0.3f};
}
float spillingValue(float x) { return 1.6f * x - 0.3f; }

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

// Both paths read one table with one arithmetic; only the order in which a
// compiler evaluates a few float terms may part them.
constexpr float kSameColour = 1e-4f;

PixelRGB<float> swappedColour(float r, float g, float b) { return {b, g, r}; }
PixelRGB<float> bentColour(float r, float g, float b) { return {r * r, std::sqrt(g), 1.0f - b * r}; }

TEST(LUTMappingOpenCL, DevicesAgreeWithTheCores) {
    VUSK_REQUIRE_OPENCL();
    TempDir dir;
    writeLook(dir / "look3d.cube", true);
    writeLook(dir / "look1d.cube", false);
    writeCube(dir / "spill3d.cube", 33, spillingColour);
    writeCurve(dir / "spill1d.cube", 33, spillingValue);
    writeCube(dir / "swap2.cube", 2, swappedColour);
    writeCube(dir / "bent3.cube", 3, bentColour);
    const auto in = photoLikeImage(30, 20, 21);
    struct Case {
        const char* file;
        float amount, contrast, saturation;
    } cases[] = {
        {"look3d.cube", 100, 0, 0},
        {"look3d.cube", 60, 40, -30},
        {"look1d.cube", 100, 0, 0},
        {"look1d.cube", 80, -50, 60},
        // Colours the table gives past its domain are held to it on both
        // paths before they go back to the working space.
        {"spill3d.cube", 100, 0, 0},
        {"spill1d.cube", 100, 30, 20},
        // Tables of two and three points a side, where the reading between
        // their points decides everything.
        {"swap2.cube", 100, 0, 0},
        {"bent3.cube", 100, 0, 0},
        {"bent3.cube", 50, 60, -40},
    };
    for (const auto& c : cases) {
        const std::string path = (dir / c.file).string();
        auto gpu = lutEffect(true, path, c.amount, c.contrast, c.saturation);
        auto cpu = lutEffect(false, path, c.amount, c.contrast, c.saturation);
        ASSERT_TRUE(gpu->usesOpenCL());
        ASSERT_FALSE(cpu->usesOpenCL());
        auto a = std::make_shared<RgbImage>(in->size(), TOLVA_RGB),
             b = std::make_shared<RgbImage>(in->size(), TOLVA_RGB);
        EffectCallContext ca(in, a, nullptr, in->rect(), nullptr, nullptr),
            cb(in, b, nullptr, in->rect(), nullptr, nullptr);
        ASSERT_TRUE(gpu->processImageWrapper(ca)) << c.file;
        ASSERT_TRUE(cpu->processImageWrapper(cb)) << c.file;
        // Twice: the second run uses the device's kept table.
        ASSERT_TRUE(gpu->processImageWrapper(ca)) << c.file;
        for (int i = 0; i < 600; ++i) {
            ASSERT_NEAR(a->data()[i].r, b->data()[i].r, kSameColour) << c.file << " pixel " << i;
            ASSERT_NEAR(a->data()[i].g, b->data()[i].g, kSameColour) << c.file << " pixel " << i;
            ASSERT_NEAR(a->data()[i].b, b->data()[i].b, kSameColour) << c.file << " pixel " << i;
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

PixelRGB<float> identityColour(float r, float g, float b) { return {r, g, b}; }
PixelRGB<float> invertedColour(float r, float g, float b) { return {1 - r, 1 - g, 1 - b}; }

// Runs the effect on in into a fresh output filled with -7; the result and the output.
std::pair<bool, std::shared_ptr<RgbImage>> runOn(LUTMappingEffect& effect, const std::shared_ptr<RgbImage>& in) {
    auto out = std::make_shared<RgbImage>(in->size(), PixelRGB<float>(-7.0f), TOLVA_RGB);
    EffectCallContext ctx(in, out, nullptr, in->rect(), nullptr, nullptr);
    bool ok = false;
    captureStderr([&] { ok = effect.processImage(ctx); });
    return {ok, out};
}

float largestDifference(const RgbImage& a, const RgbImage& b) {
    float d = 0.0f;
    for (unsigned long long i = 0; i < a.area(); ++i)
        d = std::max({d, std::fabs(a.data()[i].r - b.data()[i].r), std::fabs(a.data()[i].g - b.data()[i].g),
                      std::fabs(a.data()[i].b - b.data()[i].b)});
    return d;
}

TEST(LUTMappingOpenCL, AmountZeroAndAnIdentityCubeKeepTheColours) {
    VUSK_REQUIRE_OPENCL();
    TempDir dir;
    writeCube(dir / "identity.cube", 33, identityColour);
    writeCube(dir / "inverted.cube", 17, invertedColour);
    // Colours well inside the sRGB gamut, so every table cell around them is
    // too (the table is made over the working space through sRGB); and greys
    // outside 0..1, whose excess rides on white and black.
    const auto in = srgbGamutImage(8, 4, 5, 0.3f, 0.7f);
    struct Case {
        const char* file;
        float amount;
        bool withExcess;
        float tolerance;
    } cases[] = {
        {"inverted.cube", 0, true, 0.0f},
        {"inverted.cube", 0, false, 0.0f},
        // The round trip through sRGB and back around the look-up.
        {"identity.cube", 100, false, 5e-5f},
        // White's round trip through the two conversion matrices is good to
        // about 1e-3; the excess above it rides on top.
        {"identity.cube", 100, true, 1e-3f},
    };
    for (const Case& c : cases) {
        auto image = std::make_shared<RgbImage>(*in);
        if (c.withExcess) {
            image->data()[0] = PixelRGB<float>(1.5f);
            image->data()[1] = PixelRGB<float>(-0.25f);
        }
        auto effect = lutEffect(true, (dir / c.file).string(), c.amount, 0, 0);
        ASSERT_TRUE(effect->usesOpenCL());
        const auto [ok, out] = runOn(*effect, image);
        ASSERT_TRUE(ok) << c.file;
        EXPECT_LE(largestDifference(*out, *image), c.tolerance) << c.file << " amount " << c.amount;
    }
}

TEST(LUTMappingOpenCL, NoPathCopiesMissingAndUnknownFilesFailAndTheSlotIsKept) {
    VUSK_REQUIRE_OPENCL();
    TempDir dir;
    const std::string a = (dir / "a.cube").string();
    writeCube(a, 9, invertedColour);
    std::ofstream(dir / "b.xyz") << "LUT_3D_SIZE 2\n";
    auto in = std::make_shared<RgbImage>(_Size<int>(5, 3), PixelRGB<float>(0.25f, 0.5f, 0.75f), TOLVA_RGB);
    auto effect = lutEffect(true, a, 100, 0, 0);
    const auto [firstOk, first] = runOn(*effect, in);
    ASSERT_TRUE(firstOk);
    EXPECT_GT(largestDifference(*first, *in), 0.1f);
    EXPECT_EQ(effect->openCLTableUploads(), 1);
    // Were the file read again, its broken text would fail the run.
    std::ofstream(a, std::ios::trunc) << "LUT_3D_SIZE 2\n0 0 0\n";

    struct Case {
        std::string path;
        bool ok;
        bool copies;  // the output is the input; otherwise it stays unwritten
    } cases[] = {
        {(dir / "missing.cube").string(), false, false},
        {"", true, true},
        {(dir / "b.xyz").string(), false, false},
    };
    for (const Case& c : cases) {
        effect->parameters()[0].setOptionalData(Parameter::OptionalData(c.path));
        const auto [ok, out] = runOn(*effect, in);
        EXPECT_EQ(ok, c.ok) << c.path;
        EXPECT_EQ(out->data()[4], c.copies ? in->data()[4] : PixelRGB<float>(-7.0f)) << c.path;
    }
    // Back to the first file: its table is still on the device.
    effect->parameters()[0].setOptionalData(Parameter::OptionalData(a));
    const auto [againOk, again] = runOn(*effect, in);
    ASSERT_TRUE(againOk);
    EXPECT_EQ(largestDifference(*again, *first), 0.0f);
    EXPECT_EQ(effect->openCLTableUploads(), 1);
}

TEST(LUTMappingOpenCL, RealTablesAgreeWithTheCores) {
    VUSK_REQUIRE_OPENCL();
    auto in = photoLikeImage(24, 16, 4);
    // The ends of the cube, where the cell indices meet the edge.
    in->data()[1] = {0.0f, 0.0f, 0.0f};
    in->data()[2] = {1.0f, 1.0f, 1.0f};
    in->data()[3] = {1.0f, 0.0f, 0.5f};
    struct Case {
        const char* file;
        float amount, contrast, saturation;
    } cases[] = {
        {"lut/obs_grayscale.cube", 100, 0, 0},
        // A steep 17-point table.
        {"lut/ocio_discreet-3d-lut.3dl", 100, 0, 0},
        {"lut/ocio_discreet-3d-lut.3dl", 70, -40, 50},
        // Two points per axis whose green and blue leave the domain: one
        // cell spans the cube, where two ways of reading between the points
        // part most.
        {"lut/ocio_iridas_3d.cube", 100, 0, 0},
        {"lut/ocio_iridas_3d.cube", 70, -40, 50},
    };
    for (const Case& c : cases) {
        VUSK_REQUIRE_TESTDATA(path, c.file);
        auto gpu = lutEffect(true, path.string(), c.amount, c.contrast, c.saturation);
        auto cpu = lutEffect(false, path.string(), c.amount, c.contrast, c.saturation);
        ASSERT_TRUE(gpu->usesOpenCL());
        const auto [gpuOk, a] = runOn(*gpu, in);
        const auto [cpuOk, b] = runOn(*cpu, in);
        ASSERT_TRUE(gpuOk && cpuOk) << c.file;
        EXPECT_LE(largestDifference(*a, *b), kSameColour) << c.file << " amount " << c.amount;
    }
}

// Two contexts on one device stand for two devices; the doubled list stays in
// the child process only.
class OpenCLOnTwoContexts : public testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(OpenCLOnTwoContexts, ANewFileIsAppliedOnEveryContext) {
    VUSK_REQUIRE_OPENCL();
    TempDir dir;
    const std::string a = (dir / "a.cube").string(), b = (dir / "b.cube").string();
    writeCube(a, 9, identityColour);
    writeCube(b, 9, invertedColour);
    EXPECT_EXIT(
        {
            doubleTheFirstContext();
            auto effect = lutEffect(true, a, 100, 0, 0);
            auto in = std::make_shared<RgbImage>(_Size<int>(4, 2), PixelRGB<float>(0.2f, 0.4f, 0.6f), TOLVA_RGB);
            // File a on both contexts, then b on both.
            for (int i = 0; i < 2; ++i)
                if (!runOn(*effect, in).first) std::exit(1);
            effect->parameters()[0].setOptionalData(Parameter::OptionalData(b));
            const auto first = runOn(*effect, in);
            const auto second = runOn(*effect, in);
            if (!first.first || !second.first) std::exit(2);
            if (largestDifference(*first.second, *second.second) > 1e-6f) std::exit(3);
            if (largestDifference(*first.second, *in) < 0.1f) std::exit(4);
            std::exit(effect->openCLTableUploads() == 4 ? 0 : 5);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(OpenCLOnTwoContexts, OnePixelPastAChunkGoesToTheSecondContext) {
    VUSK_REQUIRE_OPENCL();
    EXPECT_EXIT(
        {
            doubleTheFirstContext();
            SaturationPPOCL processor;
            processor.setChunkSize(12);
            std::vector<PixelRGB<float>> in(13, PixelRGB<float>(0.2f, 0.5f, 0.9f));
            std::vector<PixelRGB<float>> out(13, PixelRGB<float>(-1.0f));
            processor.prepare(reinterpret_cast<const float*>(in.data()), reinterpret_cast<float*>(out.data()), 13, 1,
                              0.0f);
            if (processor.contexts().size() != 2 || processor.chunks().size() != 2) std::exit(1);
            if (processor.chunks()[1].first != 12 || processor.chunks()[1].count != 1) std::exit(2);
            processor.process();
            const float grey = 0.114f * 0.2f + 0.587f * 0.5f + 0.299f * 0.9f;
            for (const auto& p : out)
                if (std::fabs(p.r - grey) > 1e-6f || std::fabs(p.b - grey) > 1e-6f) std::exit(3);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
