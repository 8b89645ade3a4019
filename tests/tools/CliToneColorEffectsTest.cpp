// The highlights, shadows and brightness effects and the bleach, colour-range
// contrast, cast removal and raw white balance effects through the
// command-line host, on a real photo (bright sky over dark trees).
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "common/TestUtil.h"
#include "io/Image.h"
#include "reader/ImageReader.h"
#include "tools/CliRun.h"

using namespace vusk;
using test::quoted;
using test::runCli;
using test::RunResult;

namespace {

using Pixels = std::shared_ptr<_ImageData<PixelRGB<float>>>;

Pixels openRendered(const std::string& path) {
    const ImageResult opened = ImageReader::instance().open(path, {0, 0}, NO_OPEN_FLAGS, nullptr);
    return opened.image ? opened.image->copy({}) : nullptr;
}

// The photo rendered without effects once, and a rendering with one effect.
class CliEffectRender : public ::testing::Test {
protected:
    void SetUp() override {
        photo_ = test::testDataFile("photos/oiio_tahoe-gps.jpg");
        if (photo_.empty())
            GTEST_SKIP() << "test data photos/oiio_tahoe-gps.jpg not found under " << test::testDataDir();
        plain_ = render("");
        ASSERT_TRUE(plain_);
    }

    Pixels render(const std::string& effect) {
        const std::string out = (dir_ / "out.tif").string();
        const std::string args = "--quiet --settings " + quoted((dir_ / "settings").string()) + " " +
                                 quoted(photo_.string()) + " " + quoted(out) +
                                 (effect.empty() ? "" : " --effect " + effect);
        const RunResult r = runCli(args);
        EXPECT_EQ(r.exitCode, 0) << effect << ": " << r.output;
        return r.exitCode == 0 ? openRendered(out) : nullptr;
    }

    std::filesystem::path photo_;
    test::TempDir dir_;
    Pixels plain_;
};

// The mean green of the pixels whose green in the plain rendering lies in [lo, hi).
double meanGreenWhere(const _ImageData<PixelRGB<float>>& image, const _ImageData<PixelRGB<float>>& plain, float lo,
                      float hi) {
    double sum = 0.0;
    long count = 0;
    for (std::size_t i = 0; i < image.area(); ++i) {
        const float g = plain.data()[i].g;
        if (g < lo || g >= hi) continue;
        sum += image.data()[i].g;
        ++count;
    }
    return count > 0 ? sum / static_cast<double>(count) : -1.0;
}

}  // namespace

TEST_F(CliEffectRender, ToneEffectsMoveTheirTones) {
    struct Case {
        const char* effect;
        float lo, hi;   // the tones looked at, by the plain rendering's green
        double change;  // the least change of their mean green, signed
    };
    const Case cases[] = {
        {"VUSKHighlightsEffect:Highlights=-90", 0.7f, 1.01f, -0.01},
        {"VUSKHighlightsEffect:Shadows=90", 0.0f, 0.2f, 0.01},
        {"VUSKShadowsEffect:Shadows=100", 0.0f, 0.1f, 0.005},
        {"VUSKPhotoshopBrightnessEffect:Brightness=50", 0.1f, 0.9f, 0.05},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.effect);
        const Pixels out = render(c.effect);
        ASSERT_TRUE(out);
        ASSERT_EQ(out->size(), plain_->size());
        const double before = meanGreenWhere(*plain_, *plain_, c.lo, c.hi);
        const double after = meanGreenWhere(*out, *plain_, c.lo, c.hi);
        ASSERT_GE(before, 0.0);
        if (c.change > 0) {
            EXPECT_GT(after - before, c.change) << before << " -> " << after;
        } else {
            EXPECT_LT(after - before, c.change) << before << " -> " << after;
        }
    }
}

TEST_F(CliEffectRender, ColourEffectsChangeThePhotoTheirWay) {
    const auto blueOverRed = [](const _ImageData<PixelRGB<float>>& image) {
        double red = 0.0, blue = 0.0;
        for (std::size_t i = 0; i < image.area(); ++i) red += image.data()[i].r, blue += image.data()[i].b;
        return blue / red;
    };
    struct Case {
        const char* effect;
        double blueOverRed;  // the least change of mean blue over mean red, signed; 0 to skip
    };
    const Case cases[] = {
        {"VUSKComplexBleachEffect:Amount=100", 0.0},
        {"VUSKContrastColorRangeEffect:Hue=220,Color\\ Contrast=80", 0.0},
        {"VUSKRemoveColorCastEffect:RemovalMethod=0,Amount=100", 0.0},
        {"VUSKRawWhiteBalanceEffect:Temperature=3000", 0.05},  // adapted from a warmer light: bluer
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.effect);
        const Pixels out = render(c.effect);
        ASSERT_TRUE(out);
        ASSERT_EQ(out->size(), plain_->size());
        double change = 0.0;
        for (std::size_t i = 0; i < out->area(); ++i) {
            const PixelRGB<float> p = out->data()[i], q = plain_->data()[i];
            change += std::fabs(p.r - q.r) + std::fabs(p.g - q.g) + std::fabs(p.b - q.b);
        }
        EXPECT_GT(change / (3.0 * static_cast<double>(out->area())), 0.01);
        if (c.blueOverRed > 0) {
            EXPECT_GT(blueOverRed(*out) - blueOverRed(*plain_), c.blueOverRed);
        }
    }
}
