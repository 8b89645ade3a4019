/*
 * Checks the blur effect against a box mean computed by a test helper, with the box side written
 * out for the scaled cases. The CPU path comes first; the OpenCL tests then hold the device result
 * to the same reference and to the CPU result. An effect picks its path when it is constructed, so
 * the settings must be in place before the BlurEffect is declared. The CPU-driver setting must
 * also be written before the context list is first touched.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/BoxMeanReference.h"
#include "common/TestUtil.h"
#include "effects/EffectTestImages.h"
#include "effects/ProcessorExport.h"
#include "effects/detail/BlurEffect.h"
#include "frame/Settings.h"
#include "gpu/CLManagers.h"

namespace vusk {
namespace {

using test::BoxBorder;
using test::RgbImage;

// The ASSERT macros return from this helper only, so a mismatch is recorded but the calling test
// goes on. The size check comes first because got is indexed by want's length.
void expectMatches(const RgbImage& got, const std::vector<PixelRGB<float>>& want, float tol, const std::string& what) {
    ASSERT_EQ(got.area(), want.size()) << what;
    for (std::size_t i = 0; i < want.size(); ++i) {
        ASSERT_NEAR(got.data()[i].r, want[i].r, tol) << what << " at " << i;
        ASSERT_NEAR(got.data()[i].g, want[i].g, tol) << what << " at " << i;
        ASSERT_NEAR(got.data()[i].b, want[i].b, tol) << what << " at " << i;
    }
}

// The CPU path, whatever the machine's OpenCL.
struct CpuBlur {
    BlurEffect effect;
    CpuBlur() {
        if (effect.usesOpenCL()) ADD_FAILURE() << "the OpenCL path is not switched on in these tests";
    }
};

TEST(SimpleBlurEffect, CpuBoxIsRByRWithAReplicatedBorder) {
    const auto in = test::makeRandomImage(61, 47, 11);
    struct Case {
        const char* what;
        float radius;
        int sourceWidth;  // 0: no source image
        int side;
    };
    // The side is radius times image width over source width, truncated and kept at 1 or more: 35
    // * 61 / 244 = 8.75 gives 8, and 35 * 61 / 2440 = 0.875 gives 1. Without a source image the
    // radius is used as it is.
    const Case cases[] = {
        {"full size, 35", 35, 61, 35},          {"full size, even 20", 20, 61, 20},
        {"no source image", 12, 0, 12},         {"preview of a 4x wider source", 35, 244, 8},
        {"radius 1 is the identity", 1, 61, 1}, {"scaled below 1 becomes 1", 35, 61 * 40, 1},
    };
    for (const Case& c : cases) {
        CpuBlur blur;
        test::setSlider(blur.effect, "radius", c.radius);
        const auto source = c.sourceWidth ? test::fakeSourceImage(c.sourceWidth, 10) : nullptr;
        auto ctx = test::callOn(in, {0, 0, 61, 47}, source);
        EXPECT_EQ(simpleBlurRadius(ctx, c.radius), c.side) << c.what;
        ASSERT_TRUE(blur.effect.processImage(ctx)) << c.what;
        // (side - 1) / 2 places the pixel inside the box. An even side can't be centred: 20 gives
        // 9, leaving 10 pixels on the other side.
        const auto want = test::boxMeanReference(in->data(), 61, 47, c.side, (c.side - 1) / 2, BoxBorder::Replicate);
        expectMatches(*ctx.outImage, want, 1e-5f, c.what);
        if (c.side == 1) {
            for (std::size_t i = 0; i < in->area(); ++i) ASSERT_EQ(ctx.outImage->data()[i], in->data()[i]) << c.what;
        }
    }
}

TEST(SimpleBlurEffect, BlurTypeChangesNothing) {
    const auto in = test::makeRandomImage(30, 20, 12);
    std::shared_ptr<RgbImage> first;
    for (float type : {1.0f, 2.0f, 3.0f}) {
        CpuBlur blur;
        test::setSlider(blur.effect, "radius", 6);
        test::setSlider(blur.effect, "blurType", type);
        auto ctx = test::callOn(in);
        ASSERT_TRUE(blur.effect.processImage(ctx));
        // The first type's image becomes the baseline, held by shared pointer so it outlives its
        // context; the other two must equal it exactly.
        if (!first) {
            first = ctx.outImage;
            continue;
        }
        for (std::size_t i = 0; i < in->area(); ++i) ASSERT_EQ(ctx.outImage->data()[i], first->data()[i]) << type;
    }
}

TEST(SimpleBlurEffect, EveryRadiusBlursThroughTheProcessor) {
    // The processor runs only the effects that say they need it; the default
    // radius must blur as its neighbours do.
    const auto pixels = test::makeRandomImage(48, 40, 17);
    const auto image =
        std::make_shared<Image>(std::make_shared<ImageSource>(pixels, std::make_shared<ImageMetadata>()));
    struct Case {
        // The 35 case leaves the slider alone, so it passes only if the default radius is 35.
        float radius;
        bool setExplicitly;
    } cases[] = {{35, false}, {34, true}, {36, true}, {2, true}, {1, true}};
    for (const Case& c : cases) {
        auto effect = std::make_shared<BlurEffect>();
        if (c.setExplicitly) test::setSlider(*effect, "radius", c.radius);
        EXPECT_TRUE(effect->isNeedProcessing()) << c.radius;
        const auto result = test::exportWithEffect(image, effect);
        ASSERT_TRUE(result) << c.radius;
        const int side = static_cast<int>(c.radius);
        const auto want = test::boxMeanReference(pixels->data(), 48, 40, side, (side - 1) / 2, BoxBorder::Replicate);
        expectMatches(*result, want, 1e-5f, "radius " + std::to_string(side));
    }
}

TEST(SimpleBlurEffect, EmptyImageIsRefusedWithTheBlurMessage) {
    CpuBlur blur;
    const auto in = test::makeImage(0, 0);
    auto ctx = test::callOn(in);
    bool ok = true;
    const std::string said = test::captureStderr([&] { ok = blur.effect.processImage(ctx); });
    EXPECT_FALSE(ok);
    EXPECT_NE(said.find("vusk::BlurEffect::processImage"), std::string::npos) << said;
    EXPECT_NE(said.find(" Incorrect blur settings!\n"), std::string::npos) << said;
}

// The OpenCL tests need the processor driver admitted before the first use of
// the context list in the process.
constexpr char kNoDevice[] =
    "no OpenCL device is listed (a CPU driver such as PoCL counts only when this test is the process's first "
    "OpenCL user, as under ctest)";
bool openCLDeviceAvailable() {
    // Must run before instance() is first called. The setting is left on when the function
    // returns.
    setSetting(kOpenCLAllowCPUDevicesSetting, true);
    return !CLContextsManager::instance().empty();
}

// Replaces the settings store by the given JSON for the scope and puts the
// old store back afterwards.
class SettingsScope {
public:
    // The current store is saved before the new JSON is loaded, since loading replaces it. The
    // file is closed before loadSettings reads it, so that buffered text has been written out.
    explicit SettingsScope(const std::string& json) {
        settingsStore().saveSettings((dir_ / "saved.json").string());
        const std::string path = (dir_ / "scope.json").string();
        FILE* f = std::fopen(path.c_str(), "w");
        std::fputs(json.c_str(), f);
        std::fclose(f);
        settingsStore().loadSettings(path);
    }
    // The destructor body runs before dir_ is destroyed, so saved.json still exists when it is
    // read back.
    ~SettingsScope() { settingsStore().loadSettings((dir_ / "saved.json").string()); }

private:
    test::TempDir dir_;
};

TEST(SimpleBlurEffect, OpenCLPathIsChosenOnceFromTheSetting) {
    if (!openCLDeviceAvailable()) GTEST_SKIP() << kNoDevice;
    {
        // The JSON omits enable, and constructing the effect is expected to store it as false. The
        // fallback of true passed to getSetting would show up if the entry were missing.
        SettingsScope scope(R"({"OpenCLprocessing": {"allowCPUDevices": true}})");
        BlurEffect effect;
        EXPECT_FALSE(effect.usesOpenCL());
        ASSERT_TRUE(hasSetting(kOpenCLEnableSetting));
        EXPECT_FALSE(getSetting<bool>(kOpenCLEnableSetting, true));
    }
    SettingsScope scope(R"({"OpenCLprocessing": {"allowCPUDevices": true, "enable": true}})");
    BlurEffect effect;
    EXPECT_TRUE(effect.usesOpenCL());
    // Switching the setting off must not move an effect that already chose OpenCL; only the one
    // constructed afterwards takes the CPU path.
    setSetting(kOpenCLEnableSetting, false);
    EXPECT_TRUE(effect.usesOpenCL());
    EXPECT_FALSE(BlurEffect().usesOpenCL());
}

TEST(SimpleBlurEffect, OpenCLPathGivesTheCpuBox) {
    if (!openCLDeviceAvailable()) GTEST_SKIP() << kNoDevice;
    // Sides follow the same truncation: 5 * 30 / 60 = 2.5 gives 2, 5 * 30 / 300 = 0.5 is raised to
    // 1, and 55 * 7 / 1 = 385 far exceeds the 7 x 5 image, so nearly the whole mean comes from
    // replicated border pixels.
    struct Case {
        const char* what;
        int width, height;
        float radius;
        int sourceWidth;
        int side;  // the r x r box both paths take
    } cases[] = {
        {"full size, 35: wider than the image is tall", 90, 30, 35, 90, 35},
        {"radius 1 is the identity", 90, 80, 1, 90, 1},
        {"full size, 4: an even box", 90, 80, 4, 90, 4},
        {"full size, 5", 30, 20, 5, 30, 5},
        {"half size, 5", 30, 20, 5, 60, 2},
        {"r would be 0", 30, 20, 5, 300, 1},
        {"one pixel wide", 1, 25, 3, 1, 3},
        {"one pixel high", 25, 1, 6, 25, 6},
        {"a box many times the image", 7, 5, 55, 1, 385},
    };
    for (const Case& c : cases) {
        const auto in = test::makeRandomImage(c.width, c.height, 13);
        const auto source = test::fakeSourceImage(c.sourceWidth, 10);
        // The CPU effect is built before the scope enables OpenCL. The scope ends with each pass
        // of the loop, so the next CpuBlur finds the earlier settings again.
        CpuBlur cpu;
        test::setSlider(cpu.effect, "radius", c.radius);
        auto cpuCtx = test::callOn(in, in->rect(), source);
        ASSERT_TRUE(cpu.effect.processImage(cpuCtx)) << c.what;

        SettingsScope scope(R"({"OpenCLprocessing": {"allowCPUDevices": true, "enable": true}})");
        BlurEffect device;
        ASSERT_TRUE(device.usesOpenCL());
        test::setSlider(device, "radius", c.radius);
        auto ctx = test::callOn(in, in->rect(), source);
        ASSERT_TRUE(device.processImage(ctx)) << c.what;
        const auto want =
            test::boxMeanReference(in->data(), c.width, c.height, c.side, (c.side - 1) / 2, BoxBorder::Replicate);
        expectMatches(*ctx.outImage, want, 2e-5f, c.what);
        const RgbImage& host = *cpuCtx.outImage;
        expectMatches(*ctx.outImage, std::vector<PixelRGB<float>>(host.data(), host.data() + host.area()), 2e-5f,
                      std::string(c.what) + ", against the cores");
    }
}

}  // namespace
}  // namespace vusk
