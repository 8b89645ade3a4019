// Effects whose work is split across threads give the same picture to the
// bit on every run and whatever the pool size: rays of the zoom blur that
// cross the same pixels, the grid sums under the micro structure's base, and
// every effect that runs eight pixels at a time over runs of pixels (the runs'
// ends, and so which pixels fall into a remainder of fewer than eight, follow
// the split among threads, and a remainder must compute what the lanes do),
// the smooth-area detector, whose pieces are labelled in bands of rows, and
// the gradient and focus blurs, whose three passes follow one another down
// the picture in bands of rows.
#include <gtest/gtest.h>

#include <tbb/task_arena.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "color/ColorTransform.h"
#include "common/CubeFiles.h"
#include "common/TestUtil.h"
#include "effects/CanvasPlacement.h"
#include "effects/EffectRun.h"
#include "effects/EffectTestImages.h"
#include "effects/blur/ZoomBlur.h"
#include "effects/blur/ZoomSettings.h"
#include "effects/detail/MicroStructureEffect.h"
#include "filters/DynamicContrastEngine.h"
#include "frame/EffectIds.h"

namespace vusk {
namespace {

using test::RgbImage;

// A picture whose bytes are the effect's output.
using PictureRun = std::function<std::vector<unsigned char>(const RgbImage& in)>;

template <typename T>
std::vector<unsigned char> bytesOf(const T* data, std::size_t count) {
    std::vector<unsigned char> bytes(count * sizeof(T));
    std::memcpy(bytes.data(), data, bytes.size());
    return bytes;
}

PictureRun zoomBlur(int cx, int cy, int inner, int outer, int maxRadius) {
    return [=](const RgbImage& in) {
        const int W = in.width(), H = in.height();
        auto out = test::makeImage(W, H);
        std::copy_n(in.data(), in.area(), out->data());
        ZoomBlur blur(in.data(), out->data(), test::zoomSettings(W, H, cx, cy, inner, outer, maxRadius));
        blur.process();
        return bytesOf(out->data(), out->area());
    };
}

PictureRun microStructure(float softness) {
    return [=](const RgbImage& in) {
        const float sigma = microStructureSigma(softness, 1.0f, in.width());
        const auto gain = computeMicroStructureGain(in, sigma, 1.0f);
        return bytesOf(gain->data(), gain->area());
    };
}

// run on one thread, then twice on each pool size: the same bytes; returns
// them.
std::vector<unsigned char> expectTheSameOnEveryPoolSize(const std::string& name, const PictureRun& run,
                                                        const RgbImage& in, std::initializer_list<int> poolSizes) {
    std::vector<unsigned char> first;
    tbb::task_arena(1).execute([&] { first = run(in); });
    for (const int threads : poolSizes) {
        for (int round = 0; round < 2; ++round) {
            std::vector<unsigned char> again;
            tbb::task_arena(threads).execute([&] { again = run(in); });
            EXPECT_TRUE(again == first) << name << ", " << threads << " threads, run " << round + 1;
        }
    }
    return first;
}

TEST(EffectThreadCountsConcurrencyTest, OutputIsTheSameOnEveryRunAndPoolSize) {
    const struct Case {
        std::string name;
        int width, height;
        PictureRun run;
    } cases[] = {
        {"zoom blur, centred", 320, 240, zoomBlur(160, 120, 20, 120, 24)},
        {"zoom blur, off centre, small disc", 257, 190, zoomBlur(40, 150, 2, 60, 12)},
        {"zoom blur, centre outside", 200, 150, zoomBlur(230, -20, 10, 80, 16)},
        {"micro structure, fine base", 301, 203, microStructure(0.03f)},
        {"micro structure, middle base", 301, 203, microStructure(0.115f)},
        {"micro structure, coarse base", 640, 97, microStructure(0.2f)},
    };
    for (const Case& c : cases)
        expectTheSameOnEveryPoolSize(c.name, c.run, *test::makeRandomImage(c.width, c.height, 1234), {1, 3, 7});
}

// The effect id with the named parameters set (and a texture path when given),
// run on the whole picture through the wrapper, as the processor runs it; in
// place, the input is handed over as the output too.
PictureRun effectRun(const std::string& id, std::map<std::string, float> values, std::string texture = {},
                     bool inPlace = false) {
    return [=](const RgbImage& in) {
        const auto effect = EffectFactory::instance().makeEffectWithID(id, nullptr);
        EXPECT_TRUE(effect) << id;
        if (!effect) return std::vector<unsigned char>{};
        std::vector<Parameter> list = effect->getCurrentParameters();
        for (Parameter& p : list)
            if (const auto v = values.find(p.name()); v != values.end()) p.setValue(v->second);
        if (!texture.empty()) list[0].setOptionalData(Parameter::OptionalData(texture));
        effect->setParameters(list);
        test::placeWhole(*effect, in.width(), in.height());
        auto input = std::make_shared<RgbImage>(in);
        auto out = inPlace ? input : test::makeImage(in.width(), in.height());
        EXPECT_TRUE(!inPlace || effect->writesInPlace()) << id << " is run in place but does not say it may be";
        EffectCallContext ctx(input, out, nullptr, in.rect(), nullptr, nullptr);
        EXPECT_TRUE(effect->processImageWrapper(ctx)) << id;
        return bytesOf(out->data(), out->area());
    };
}

TEST(EffectThreadCountsConcurrencyTest, BandedEffectsGiveTheSameBitsOnEveryPoolSize) {
    // Run without a context, as an export runs them: the details effect loads
    // its grids by runs of rows of cells and works its levels out in bands.
    const struct Case {
        std::string name;
        PictureRun run;
    } cases[] = {
        {"details",
         effectRun(effect_id::VUSKDetailsEffect,
                   {{"Overall_Small_Detail", 70}, {"Overall_Large_Detail", -40}, {"HighlightsProtection", 20}})},
    };
    // Tall enough for several bands, the last one short.
    const auto in = test::makeRandomImage(97, 203, 77, -0.05f, 1.2f);
    for (const Case& c : cases) expectTheSameOnEveryPoolSize(c.name, c.run, *in, {3, 15});
}

// The looks and the high key, which work in place or through rings of rows,
// give the bits of a run on one thread whatever the pool, in place the same
// as apart.
TEST(EffectThreadCountsConcurrencyTest, InPlaceLooksGiveTheSameBitsOnEveryPoolSize) {
    const std::map<std::string, float> glow = {{"Amount", 70}, {"Smoothness", 60}, {"Brightness", 10}, {"Warmth", 30}};
    const std::map<std::string, float> fog = {{"Amount", 80}};
    // The high key's glow is the box mean of its toned picture, handed over
    // a run of a row at a time.
    const std::map<std::string, float> highKey = {{"Amount", 80}, {"Glow", 70}, {"GlowBlur", 300}};
    const std::map<std::string, float> highKeyNoBlur = {{"Amount", 60}, {"GlowBlur", 0}, {"Rad", 0}};
    // Values above 1 in many rows: the glow keeps their excess aside.
    const auto in = test::makeRandomImage(211, 157, 91, -0.05f, 1.2f);
    const struct Case {
        std::string name;
        PictureRun apart, inPlace;
    } cases[] = {
        {"glow", effectRun(effect_id::VUSKGlowEffect, glow), effectRun(effect_id::VUSKGlowEffect, glow, {}, true)},
        {"overlay fog", effectRun(effect_id::VUSKFogFilterEffect, fog), nullptr},
        {"high key", effectRun(effect_id::VUSKHighKeyEffect, highKey),
         effectRun(effect_id::VUSKHighKeyEffect, highKey, {}, true)},
        {"high key, no glow blur", effectRun(effect_id::VUSKHighKeyEffect, highKeyNoBlur),
         effectRun(effect_id::VUSKHighKeyEffect, highKeyNoBlur, {}, true)},
    };
    for (const Case& c : cases) {
        const auto first = expectTheSameOnEveryPoolSize(c.name, c.apart, *in, {3, 7, 15});
        if (c.inPlace) {
            EXPECT_TRUE(expectTheSameOnEveryPoolSize(c.name + " in place", c.inPlace, *in, {7}) == first);
        }
    }
}

TEST(EffectThreadCountsConcurrencyTest, SmoothAreasGiveTheSameBitsOnEveryPoolSize) {
    // A flat half holding small rough squares (holes) beside a rough half,
    // over many rows, so that the detector's pieces span bands of rows.
    const int W = 160, H = 400;
    const auto rough = test::makeRandomImage(W, H, 91);
    auto in = test::makeImage(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * W + x;
            const bool flat = x < W / 2 && !(x % 40 > 25 && y % 50 > 35);
            in->data()[i] = flat ? PixelRGB<float>(0.4f, 0.45f, 0.5f) : rough->data()[i];
        }
    const auto out = expectTheSameOnEveryPoolSize(
        "smooth areas", effectRun(effect_id::VUSKSmoothAreaEffect, {{"Area", 60}, {"Strength", 40}}), *in, {3, 7, 15});
    EXPECT_NE(out, bytesOf(in->data(), in->area())) << "the flat half is smoothed";
}

// The picture converted to sRGB samples of T, as the writers convert it.
template <typename T>
PictureRun toSrgbSamples() {
    return [](const RgbImage& in) {
        std::vector<PixelRGB<T>> out(in.area());
        EXPECT_TRUE(colorTransformIpp(in.data(), out.data(), TOLVA_RGB, SRGB, IMAGE_DATA_TYPE_RGB, in.size()));
        return bytesOf(out.data(), out.size());
    };
}

// The dynamic contrast's shadows lift on its own (its runs of pixels go
// eight at a time), whatever the effects' settings ask of it.
PictureRun shadowsLift(float gamma) {
    return [=](const RgbImage& in) {
        auto image = std::make_shared<RgbImage>(in);
        liftDynamicContrastShadows(image, gamma, 1.0f, 0);
        return bytesOf(image->data(), image->area());
    };
}

void writeCurve1D(const std::filesystem::path& path, int n) {
    std::ofstream out(path);
    out.precision(9);
    out << "LUT_1D_SIZE " << n << "\n";
    for (int i = 0; i < n; ++i) {
        const float x = i / float(n - 1);
        out << x * x << ' ' << x << ' ' << 0.5f + 0.5f * x << "\n";
    }
}

TEST(EffectThreadCountsConcurrencyTest, EightPixelRunsGiveTheSameBitsOnEveryPoolSize) {
    test::TempDir dir;
    const auto cube = dir / "warp.cube", curve = dir / "curve.cube";
    test::writeCube(cube, 17, [](float r, float g, float b) {
        return PixelRGB<float>(0.9f * r * r + 0.1f * b, 0.2f + 0.7f * g, 1.0f - 0.8f * b * g);
    });
    writeCurve1D(curve, 64);
    const struct Case {
        std::string name;
        PictureRun run;
    } cases[] = {
        {"LUT mapping, 3-D table", effectRun(effect_id::VUSKLUTMappingEffect, {}, cube.string())},
        {"LUT mapping, 1-D table, mixed",
         effectRun(effect_id::VUSKLUTMappingEffect, {{"Amount", 60}, {"Contrast", 30}, {"Saturation", -20}},
                   curve.string())},
        {"contrast (tone curve)", effectRun(effect_id::VUSKContrastEffect, {{"Contrast", 45}})},
        {"exposure (tone curve)", effectRun(effect_id::VUSKExposureEffect, {{"Exposure", -30}})},
        {"vibrance (baked table)", effectRun(effect_id::VUSKVibranceEffect, {{"Vibrance", 70}})},
        {"hue shift (baked table)", effectRun(effect_id::VUSKHueShiftEffect, {{"Hue", 40}})},
        {"channel mixer (baked table)", effectRun(effect_id::VUSKChannelMixerEffect, {{"RGreen", 30}, {"BRed", -20}})},
        {"smart contrast (baked table)",
         effectRun(effect_id::VUSKSmartContrastEffect, {{"Highlights", 60}, {"Shadows", 40}, {"MiddleM", -30}})},
        {"dynamic contrast", effectRun(effect_id::VUSKDynamicContrastEffect, {{"Boost", 80}})},
        {"dynamic contrast, expert", effectRun(effect_id::VUSKTovanaExpertEffect, {{"Boost", 100}})},
        {"dynamic contrast, second form", effectRun(effect_id::VUSKKavexDynamicContrastEffect, {{"Boost", 90}})},
        {"dynamic contrast's shadows lift", shadowsLift(0.6f)},
        {"TolvaRGB to 8-bit sRGB", toSrgbSamples<unsigned char>()},
        {"TolvaRGB to 16-bit sRGB", toSrgbSamples<unsigned short>()},
    };
    // 203 is no multiple of eight: every row split leaves remainders.
    const auto in = test::makeRandomImage(203, 61, 2024, -0.05f, 1.05f);
    for (const Case& c : cases) {
        const std::vector<unsigned char> out = expectTheSameOnEveryPoolSize(c.name, c.run, *in, {3, 15});
        ASSERT_FALSE(out.empty()) << c.name;
        const std::size_t inputBytes = static_cast<std::size_t>(in->area()) * sizeof(in->data()[0]);
        EXPECT_NE(std::memcmp(out.data(), in->data(), std::min(out.size(), inputBytes)), 0)
            << c.name << " left the picture as it was: the case tests nothing";
    }
}

TEST(EffectThreadCountsConcurrencyTest, BandedEffectsGiveTheSameBitsOnEveryPoolSizeAndInPlace) {
    // Pictures tall enough for several bands of rows, each with the margin
    // rows its neighbours compute too; the run in place (as the last effect
    // of an export runs) must give the bits of the run into an output of its
    // own.
    const std::map<std::string, float> superStructure = {
        {"Amount", 70}, {"Alpha", 150}, {"Beta", -50}, {"Levels", 6}, {"Scale", 40}};
    const std::map<std::string, float> superStructureTwoLevels = {{"Amount", 100}, {"Alpha", -200}, {"Levels", 2}};
    const struct Case {
        std::string name, id;
        std::map<std::string, float> values;
    } cases[] = {
        {"super structure, six levels", effect_id::VUSKSuperStructureEffect, superStructure},
        {"super structure, two levels", effect_id::VUSKSuperStructureEffect, superStructureTwoLevels},
        {"motion blur, along the rows, mixed",
         effect_id::VUSKMotionBlurEffect,
         {{"Amount", 60}, {"Distance", 40}, {"Angle", 0}}},
        {"motion blur, upright, mixed",
         effect_id::VUSKMotionBlurEffect,
         {{"Amount", 50}, {"Distance", 50}, {"Angle", 90}}},
        {"motion blur, slanted", effect_id::VUSKMotionBlurEffect, {{"Amount", 100}, {"Distance", 30}, {"Angle", 37}}},
        {"gradient blur, faded, lifted, mixed",
         effect_id::VUSKGradientBlurEffect,
         {{"Amount", 90}, {"Opacity", 60}, {"Inner width", 10}, {"Angle", 30}, {"Fade", 50}, {"Highlights", 50}}},
        {"focus blur", effect_id::VUSKFocusBlurFastEffect, {{"Amount", 100}, {"Inner radius", 10}}},
        {"sun light rays",
         effect_id::VUSKSunLightRaysEffect,
         {{"X", 40}, {"Y", 30}, {"Sun Radius", 60}, {"Rays Opacity", 70}, {"Sun Glow Amount", 80}}},
    };
    const auto in = test::makeRandomImage(211, 333, 77, -0.05f, 1.05f);
    for (const Case& c : cases) {
        const std::vector<unsigned char> out =
            expectTheSameOnEveryPoolSize(c.name, effectRun(c.id, c.values), *in, {3, 15});
        ASSERT_FALSE(out.empty()) << c.name;
        EXPECT_NE(std::memcmp(out.data(), in->data(), out.size()), 0) << c.name << " left the picture as it was";
        std::vector<unsigned char> inPlace;
        tbb::task_arena(7).execute([&] { inPlace = effectRun(c.id, c.values, {}, true)(*in); });
        EXPECT_TRUE(inPlace == out) << c.name << ", in place";
    }
}

}  // namespace
}  // namespace vusk
