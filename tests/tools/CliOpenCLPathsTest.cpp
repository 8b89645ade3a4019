// The effects with an OpenCL path through the command-line host on a real
// photo, once with the OpenCL path switched on in the settings and once off.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "common/BoxMeanReference.h"
#include "common/TestUtil.h"
#include "core/Image.h"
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
    // Whole images pass through 8-bit files, so a level of rounding is allowed on top.
    const float level = 1.0f / 255.0f;
    struct Case {
        std::string effect;
        float tolerance;
    } cases[] = {
        {"VUSKSaturationEffect:Saturation=-60", 1.5f * level},
        {"VUSKVibranceEffect:Vibrance=70", 2.0f * level},
        {"VUSKLUTMappingEffect:Texture=" + grey.string(), 3.0f * level},
        {"VUSKLUTMappingEffect:Texture=" + grey.string() + ",Amount=70", 3.0f * level},
        // Trilinear on the device, tetrahedral on the cores: their gap over
        // the whole cube is 0.048 on this steep 17-point table (0.034 on the
        // photo) and 0.160 on the two-point one (0.156 on the photo).
        {"VUSKLUTMappingEffect:Texture=" + discreet.string(), 0.05f},
        {"VUSKLUTMappingEffect:Texture=" + iridas.string(), 0.16f + level},
    };
    for (const Case& c : cases) {
        const auto a = on.run(c.effect), b = off.run(c.effect);
        ASSERT_TRUE(a && b) << c.effect;
        EXPECT_LE(largestDifference(*a, pixelsOf(*b)), c.tolerance) << c.effect;
    }

    // The simple blur's two paths are different windows by design: the
    // OpenCL one is the clipped mean of (2r + 1)^2 pixels.
    const auto blurred = on.run("VUSKSimpleBlurEffect:radius=4");
    ASSERT_TRUE(blurred);
    const auto& in = *on.input();
    const auto want = test::boxMeanReference(in.data(), in.width(), in.height(), 9, 4, test::BoxBorder::Clip);
    EXPECT_LE(largestDifference(*blurred, want), level);
    const auto host = off.run("VUSKSimpleBlurEffect:radius=4");
    ASSERT_TRUE(host);
    const auto hostWant = test::boxMeanReference(in.data(), in.width(), in.height(), 4, 1, test::BoxBorder::Replicate);
    EXPECT_LE(largestDifference(*host, hostWant), level);
}
