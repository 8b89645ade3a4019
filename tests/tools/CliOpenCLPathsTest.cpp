// The effects with an OpenCL path through the command-line host on a real
// photo, once with the OpenCL path switched on in the settings and once off.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "common/BoxMeanReference.h"
#include "common/TestUtil.h"
#include "io/Image.h"
#include "tools/CliRun.h"

using namespace vusk;

namespace {

constexpr char kOpenCLOn[] = R"({"OpenCLprocessing": {"enable": true, "allowCPUDevices": true}})";
constexpr char kOpenCLOff[] = R"({"OpenCLprocessing": {"enable": false, "allowCPUDevices": false}})";

float largestDifference(const ImageDataRGBf& a, const std::vector<PixelRGB<float>>& b) {
    float d = 0.0f;
    for (unsigned long long i = 0; i < a.area(); ++i)
        d = std::max({d, std::fabs(a.data()[i].r - b[i].r), std::fabs(a.data()[i].g - b[i].g),
                      std::fabs(a.data()[i].b - b[i].b)});
    return d;
}

std::vector<PixelRGB<float>> pixelsOf(const ImageDataRGBf& image) {
    return std::vector<PixelRGB<float>>(image.data(), image.data() + image.area());
}

double meanOf(const ImageDataRGBf& a) {
    double sum = 0.0;
    for (unsigned long long i = 0; i < a.area(); ++i) sum += double(a.data()[i].r) + a.data()[i].g + a.data()[i].b;
    return sum / (3.0 * double(a.area()));
}

// In dB, of a against b (the input: how far the effect moved the picture).
double psnr(const ImageDataRGBf& a, const ImageDataRGBf& b) {
    double sum = 0.0;
    for (unsigned long long i = 0; i < a.area(); ++i) {
        const PixelRGB<float> p = a.data()[i], q = b.data()[i];
        sum += double(p.r - q.r) * (p.r - q.r) + double(p.g - q.g) * (p.g - q.g) + double(p.b - q.b) * (p.b - q.b);
    }
    return 10.0 * std::log10(3.0 * double(a.area()) / sum);
}

}  // namespace

TEST(CliOpenCLPathsTest, EachEffectAgreesWithAndWithoutOpenCL) {
    VUSK_REQUIRE_TESTDATA(photo, "photos/oiio_tahoe-gps.jpg");
    VUSK_REQUIRE_TESTDATA(grey, "lut/obs_grayscale.cube");
    VUSK_REQUIRE_TESTDATA(discreet, "lut/ocio_discreet-3d-lut.3dl");
    VUSK_REQUIRE_TESTDATA(iridas, "lut/ocio_iridas_3d.cube");
    test::CliEffectRunner on(photo.string(), 256), off(photo.string(), 256);
    ASSERT_TRUE(on.input() && off.input());
    on.writeSettings(kOpenCLOn);
    off.writeSettings(kOpenCLOff);
    // Whole images pass through 8-bit files: at most two levels apart.
    const float level = 1.0f / 255.0f;
    const float twoLevels = 2.0f * level + 1e-6f;
    const std::string effects[] = {
        "VUSKSaturationEffect:Saturation=-60",
        "VUSKVibranceEffect:Vibrance=70",
        "VUSKLUTMappingEffect:Texture=" + grey.string(),
        "VUSKLUTMappingEffect:Texture=" + grey.string() + ",Amount=70",
        "VUSKLUTMappingEffect:Texture=" + discreet.string(),
        "VUSKLUTMappingEffect:Texture=" + iridas.string(),
        "VUSKSimpleBlurEffect:radius=4",
        "VUSKSimpleBlurEffect:radius=30",
    };
    for (const std::string& effect : effects) {
        const auto a = on.run(effect), b = off.run(effect);
        ASSERT_TRUE(a && b) << effect;
        EXPECT_LE(largestDifference(*a, pixelsOf(*b)), twoLevels) << effect;
    }

    // Noise and its removal: the same statistics on both paths. The device
    // denoisers run a scheme of their own (Walsh-Hadamard patches, a lower
    // threshold, unit weights; the fast filter smaller groups), which moves
    // the picture by about as much, not the same.
    struct Statistical {
        std::string effect;
        double psnrApart;
    };
    const Statistical statistical[] = {
        {"VUSKGrainNewEffect:Amount=60,Size=30,Roughness=50", 0.2},
        {"VUSKDenoiseEffect:Fine=40", 2.0},
        {"VUSKDenoiseLaplacianEffect:Denoise=60,Luminosity=50,Color=50", 2.0},
    };
    const auto& in = *on.input();
    for (const Statistical& c : statistical) {
        const auto a = on.run(c.effect), b = off.run(c.effect);
        ASSERT_TRUE(a && b) << c.effect;
        EXPECT_NEAR(meanOf(*a), meanOf(*b), 0.5 * level) << c.effect;
        EXPECT_NEAR(psnr(*a, in), psnr(*b, in), c.psnrApart) << c.effect;
    }

    // The box both paths take is r x r with the border replicated.
    const auto host = off.run("VUSKSimpleBlurEffect:radius=4");
    ASSERT_TRUE(host);
    const auto hostWant = test::boxMeanReference(in.data(), in.width(), in.height(), 4, 1, test::BoxBorder::Replicate);
    EXPECT_LE(largestDifference(*host, hostWant), level);
}
