// The sun light rays: working values, random numbers, the periodic spline,
// the sun layers, the rays blend and the cache of scaled sources.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <future>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>

#include "common/TestUtil.h"
#include "effects/EffectTestImages.h"
#include "effects/FaceTestSources.h"
#include "effects/rays/RaysSourceCache.h"
#include "effects/rays/SunLightRaysEffect.h"
#include "frame/EffectIds.h"
#include "io/ImageMetadata.h"
#include "processing/EffectFactory.h"

namespace vusk {
namespace {

using test::RgbImage;
using test::setSlider;

// The effect with tuning keys set by the test, run without re-reading them.
class TunedRays : public SunLightRaysEffect {
public:
    // Writes straight into the inherited settings tree. Values are given as text, numbers
    // included, and have to be set before processImage for that run to see them.
    void tune(const std::string& key, const std::string& value) { _settings.put(key, value); }
};

// A picture whose metadata names its file, so its scaled copy is cached.
class NamedSource : public test::FacesSource {
public:
    NamedSource(std::shared_ptr<RgbImage> pixels, const std::string& id) : FacesSource(std::move(pixels), {}) {
        auto metadata = std::make_shared<ImageMetadata>();
        // Without an id the property is left out entirely, and the region test below relies on
        // such a picture never entering the cache.
        if (!id.empty()) metadata->properties.put("file_id", id);
        imageMetadata = metadata;
    }
};

std::shared_ptr<Image> pictureOf(std::shared_ptr<RgbImage> pixels, const std::string& id = {}) {
    return std::make_shared<Image>(std::make_shared<NamedSource>(std::move(pixels), id));
}

// A sky brightening to the top right, dark ground below.
std::shared_ptr<RgbImage> sky(int w, int h) {
    return test::makeImage(w, h, [=](int x, int y) {
        // At width 120 the sky runs from 0.5 in column 0 to about 0.946 in column 119. With a
        // height of 1, h / 2 is 0, so the single row is all ground at 0.15.
        const float v = y < h / 2 ? 0.5f + 0.45f * x / w : 0.15f;
        return PixelRGB<float>(v, v, std::min(v + 0.05f, 1.0f));
    });
}

// The whole picture of size in->size() rendered at once.
std::shared_ptr<RgbImage> runWhole(SunLightRaysEffect& effect, const std::shared_ptr<const RgbImage>& in) {
    const _Size<int> size = in->size();
    // The placement tells the effect that this input is the whole picture, so it has to be set
    // before processImage.
    effect.setAdditionalSettings(test::placedOn(size, {0, 0, float(size.width), float(size.height)}, size));
    auto ctx = test::callOn(in);
    // An EXPECT, since the fatal ASSERT macros return without a value and so cannot stand in a
    // function that returns an image.
    EXPECT_TRUE(effect.processImage(ctx));
    return ctx.outImage;
}

bool allFinite(const RgbImage& img) {
    for (std::size_t i = 0; i < img.area(); ++i) {
        const auto& p = img.data()[i];
        if (!std::isfinite(p.r) || !std::isfinite(p.g) || !std::isfinite(p.b)) return false;
    }
    return true;
}

// Sizes are compared first, so memcmp never reads past the smaller image. The comparison is by
// bits and stricter than ==: 0.0 and -0.0 count as different.
bool sameBytes(const RgbImage& a, const RgbImage& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.area() * sizeof(PixelRGB<float>)) == 0;
}

TEST(SunLightRays, RegisteredAndAlwaysRunning) {
    const auto effect = EffectFactory::instance().makeEffectWithID(effect_id::VUSKSunLightRaysEffect, nullptr);
    ASSERT_TRUE(effect);
    EXPECT_EQ(effect->parameters().size(), 13u);
    EXPECT_TRUE(effect->isNeedProcessing());
    effect->setAdditionalSettings(test::placedOn({400, 300}, {0, 0, 400, 300}, {200, 150}));
    // Both directions answer with the whole working size of 200 x 150, however small the rectangle
    // asked about: the 5 x 5 request needs all of the input.
    EXPECT_EQ(effect->getInRectForOutRect({10, 10, 5, 5}), (_Rect<int>{0, 0, 200, 150}));
    EXPECT_EQ(effect->getOutRectForInRect({1, 2, 3, 4}), (_Rect<int>{0, 0, 200, 150}));
}

TEST(SunLightRays, WorkingValuesAtTheDefaults) {
    SunLightRaysEffect effect;
    // An empty tree holds no tuning keys, so these are the values that the default sliders and
    // built-in key defaults give together. Integers are cast to float to share the one table.
    const SunRaysWorkingValues v = sunRaysWorkingValues(effect.parameters(), PropertyTree());
    const struct {
        const char* name;
        float got, want;
    } cases[] = {{"sun x", v.sunX, 0.3f},
                 {"sun y", v.sunY, 0.2f},
                 {"sun radius", v.sunRadius, 0.008f},
                 {"ray length", v.rayLength, 0.32f},
                 {"look", v.look, 0.65f},
                 {"numbers", float(v.baseCount), 50.0f},
                 {"seed", float(v.seed), 0.0f},
                 {"opacity", v.opacity, 0.8f},
                 {"rays warmth", v.raysWarmth, 0.4f},
                 {"sun threshold", v.sunThreshold, 0.6f},
                 {"rays threshold", v.raysThreshold, 0.6f},
                 {"sun warmth", v.sunWarmth, 0.3f},
                 {"glow amount", v.glowAmount, 0.6f},
                 {"glow radius", v.glowRadius, 10.5f}};
    for (const auto& c : cases) EXPECT_NEAR(c.got, c.want, 1e-5f) << c.name;
    // A threshold above 1 is held at 1.
    PropertyTree keys;
    keys.put("rays_threshold", "3");
    EXPECT_EQ(sunRaysWorkingValues(effect.parameters(), keys).raysThreshold, 1.0f);
}

TEST(SunLightRays, PeriodicSplinePassesThroughItsPointsAndWrapsSmoothly) {
    const std::vector<float> y{0.2f, 0.9f, 0.4f, 0.7f, 0.1f, 0.5f, 0.3f};
    // One segment per point, seven here, as the last segment leads back to the first point. Each
    // is a + b*t + c*t^2 + d*t^3 with t from 0 to 1.
    const auto s = buildPeriodicCubicSpline(y);
    ASSERT_EQ(s.size(), y.size());
    for (std::size_t i = 0; i < y.size(); ++i) {
        const auto& a = s[i];
        // The remainder closes the ring: for i = 6 the next segment is s[0], so the seam is held
        // to the same rules as the inner joints.
        const auto& b = s[(i + 1) % y.size()];
        EXPECT_NEAR(a.at(0.0f), y[i], 1e-6f) << i;
        EXPECT_NEAR(a.at(1.0f), b.at(0.0f), 1e-5f) << i;
        // At t = 1 the slope is b + 2c + 3d and the second derivative 2c + 6d. At t = 0 of the
        // next segment they are simply its b and 2c, so equal values mean a join without a kink.
        EXPECT_NEAR(a.b + 2 * a.c + 3 * a.d, b.b, 1e-4f) << "slope at " << i;
        EXPECT_NEAR(2 * a.c + 6 * a.d, 2 * b.c, 1e-4f) << "curvature at " << i;
    }
}

TEST(SunLightRays, NumbersFollowTheSeedAndRandomizeWrapsAround) {
    const RayNumbers a = rayNumbers(12345, 50, PropertyTree());
    const RayNumbers b = rayNumbers(12345, 50, PropertyTree());
    EXPECT_EQ(a.brightness, b.brightness);
    EXPECT_EQ(a.lengths, b.lengths);
    EXPECT_EQ(a.brightness.size(), 50u);
    // 50 brightness numbers go with 12 length numbers when no key is set; the two lists have
    // different lengths, so they cannot share an index.
    EXPECT_EQ(a.lengths.size(), 12u);
    for (float v : a.brightness) EXPECT_TRUE(v >= 0.0f && v <= 1.0f) << v;
    // Fewer than one length number becomes one.
    PropertyTree keys;
    keys.put("random_length_numbers_coefficient", "0");
    EXPECT_EQ(rayNumbers(1, 50, keys).lengths.size(), 1u);

    const auto in = sky(64, 48);
    SunLightRaysEffect zero, hundred;
    setSlider(hundred, "Randomize", 100);
    const auto first = runWhole(zero, in);
    EXPECT_TRUE(sameBytes(*first, *runWhole(hundred, in)));
    // The effect object has already run once, so equal bytes show that no random state carries
    // over from one run to the next.
    EXPECT_TRUE(sameBytes(*first, *runWhole(zero, in)));
    EXPECT_GE(zero.generator().lastRayCount(), 16);
    EXPECT_TRUE(allFinite(*first));
}

TEST(SunLightRays, RaysBrightenAroundTheSun) {
    const auto in = sky(120, 80);
    SunLightRaysEffect effect;
    const auto out = runWhole(effect, in);
    // The sun sits at (36, 16).
    double near = 0, far = 0;
    // Both blocks hold 12 x 12 = 144 pixels and the sums are not averaged, so the margin of 1.0
    // below means about 0.007 per pixel.
    for (int y = 10; y < 22; ++y)
        for (int x = 30; x < 42; ++x) near += out->at(x, y).g - in->at(x, y).g;
    for (int y = 68; y < 80; ++y)
        for (int x = 108; x < 120; ++x) far += out->at(x, y).g - in->at(x, y).g;
    EXPECT_GT(near, far + 1.0);
}

TEST(SunLightRays, IntermediateResultsShowTheSunLayersAlone) {
    const auto in = sky(120, 80);
    for (int show : {1, 2, 3}) {
        TunedRays effect;
        effect.tune("show_intermediate_result", std::to_string(show));
        const auto out = runWhole(effect, in);
        // Far from the sun: black; everywhere grey.
        EXPECT_EQ(out->at(119, 79), PixelRGB<float>(0.0f)) << show;
        // An all-black picture would pass the corner and the grey check alike; this flag demands
        // at least one pixel above 0.
        bool lit = false;
        for (std::size_t i = 0; i < out->area(); ++i) {
            const auto p = out->data()[i];
            ASSERT_TRUE(p.r == p.g && p.g == p.b) << show;
            lit = lit || p.g > 0.0f;
        }
        EXPECT_TRUE(lit) << show;
    }
    // Without a sun there is nothing to show: the rays are blended as usual.
    SunLightRaysEffect plain;
    TunedRays shown;
    shown.tune("show_intermediate_result", "1");
    setSlider(plain, "Sun Radius", 0);
    setSlider(shown, "Sun Radius", 0);
    EXPECT_TRUE(sameBytes(*runWhole(plain, in), *runWhole(shown, in)));
}

TEST(SunLightRays, OpacityZeroWithoutASunLeavesTheInput) {
    const auto in = sky(60, 40);
    SunLightRaysEffect effect;
    setSlider(effect, "Rays Opacity", 0);
    setSlider(effect, "Sun Radius", 0);
    // Equal bytes rather than near values: with nothing to blend, the pixels may not even pick up
    // rounding errors.
    EXPECT_TRUE(sameBytes(*runWhole(effect, in), *in));
}

TEST(SunLightRays, LookMixesSoftLightAndScreen) {
    const struct { float a, b; } cases[] = {{0.2f, 0.3f}, {0.7f, 0.8f}, {0.5f, 0.5f}, {0.9f, 0.1f}};
    for (const auto& c : cases) {
        // Soft light in two halves that meet at b = 0.5, where both give a. For a = 0.2 and b =
        // 0.3 the lower half gives 0.04 * 0.4 + 0.12 = 0.136, while screen gives 0.5 - 0.06 =
        // 0.44. The last argument moves from the first to the second, and a third argument of 0
        // returns a unchanged.
        const float soft = c.b >= 0.5f ? std::sqrt(c.a) * (2 * c.b - 1) + 2 * c.a * (1 - c.b)
                                       : c.a * c.a * (1 - 2 * c.b) + 2 * c.a * c.b;
        EXPECT_NEAR(softLightScreenMix(c.a, c.b, 1.0f, 0.0f), soft, 1e-6f);
        EXPECT_NEAR(softLightScreenMix(c.a, c.b, 1.0f, 1.0f), c.a + c.b - c.a * c.b, 1e-6f);
        EXPECT_EQ(softLightScreenMix(c.a, c.b, 0.0f, 0.4f), c.a);
    }
}

TEST(SunLightRays, CorrectionMethodsOutsideOneToThreeApplyNone) {
    const auto in = sky(60, 40);
    auto withMethod = [&](const char* method) {
        TunedRays effect;
        effect.tune("brightness_correction_method", method);
        return runWhole(effect, in);
    };
    const auto none = withMethod("0");
    EXPECT_TRUE(sameBytes(*none, *withMethod("4")));
    // Method 1 has to differ, or the equality above would also hold if the key had no effect at
    // all.
    EXPECT_FALSE(sameBytes(*none, *withMethod("1")));
}

TEST(SunLightRays, BadFramesStayFinite) {
    const struct {
        const char* what;
        std::shared_ptr<RgbImage> in;
        // Null leaves the tuning key unset, so that case runs with the built-in threshold.
        const char* threshold;
    } cases[] = {{"white frame", test::makeImage(40, 30, PixelRGB<float>(1.0f)), nullptr},
                 {"one row", sky(50, 1), nullptr},
                 {"one column", sky(1, 30), nullptr},
                 {"threshold above 1", sky(40, 30), "2.5"}};
    for (const auto& c : cases) {
        TunedRays effect;
        if (c.threshold) effect.tune("rays_threshold", c.threshold);
        const auto out = runWhole(effect, c.in);
        EXPECT_EQ(out->size(), c.in->size()) << c.what;
        EXPECT_TRUE(allFinite(*out)) << c.what;
    }
    // The sun's box partly outside the output, and a region of one row.
    SunLightRaysEffect outside;
    setSlider(outside, "X", -10);
    setSlider(outside, "Y", -5);
    EXPECT_TRUE(allFinite(*runWhole(outside, sky(60, 40))));
    SunLightRaysEffect strip;
    const auto row = sky(80, 1);
    // The strip is row 30 of an 80 x 60 picture. The effect is told the full size, while the input
    // holds one row, so the rays depend on the picture passed along with the call.
    strip.setAdditionalSettings(test::placedOn({80, 60}, {0, 0, 80, 60}, {80, 60}));
    auto ctx = test::callOn(row, _Rect<int>{0, 30, 80, 1}, pictureOf(sky(80, 60)));
    ASSERT_TRUE(strip.processImage(ctx));
    EXPECT_TRUE(allFinite(*ctx.outImage));
}

// A region of a picture of 80 x 60, taken through the cache.
void runRegion(SunLightRaysEffect& effect, const std::shared_ptr<Image>& picture, _Rect<int> region) {
    const _Size<int> size = picture->size();
    effect.setAdditionalSettings(test::placedOn(size, {0, 0, float(size.width), float(size.height)}, size));
    // The region's own pixels are a flat 0.4, unlike the sky of the picture, which is handed over
    // separately.
    auto ctx = test::callOn(test::makeImage(region.width, region.height, PixelRGB<float>(0.4f)), region, picture);
    ASSERT_TRUE(effect.processImage(ctx));
    EXPECT_TRUE(allFinite(*ctx.outImage));
}

TEST(SunLightRays, RegionsCastTheRaysOnTheCachedWholePicture) {
    const _Rect<int> region{20, 10, 40, 30};
    {
        TunedRays effect;
        effect.tune("verbose_level", "2");
        testing::internal::CaptureStdout();
        runRegion(effect, pictureOf(sky(80, 60)), region);
        const std::string said = testing::internal::GetCapturedStdout();
        // This picture has no file id: the run works, yet it prints no cache message and leaves no
        // key behind.
        EXPECT_EQ(said.find("Cache"), std::string::npos) << said;
        EXPECT_TRUE(effect.generator().cache().keys().empty());
    }
    TunedRays effect;
    effect.tune("verbose_level", "2");
    const auto a = pictureOf(sky(80, 60), "a"), b = pictureOf(sky(80, 60), "b"), c = pictureOf(sky(80, 60), "c");
    testing::internal::CaptureStdout();
    // The first run on "a" builds and the second finds it. "b" takes the second place and "a" is
    // found again. "c" then needs room and pushes out "a", the oldest entry, though "b" was used
    // less recently.
    runRegion(effect, a, region);
    runRegion(effect, a, region);
    runRegion(effect, b, region);
    runRegion(effect, a, region);
    runRegion(effect, c, region);
    const std::string said = testing::internal::GetCapturedStdout();
    // The cache's word on each run, in order.
    std::string verdicts;
    // "Cache " is six characters long, and the next four are either "miss" or "hit!", which gives
    // the verdicts a common width.
    for (std::size_t at = said.find("Cache "); at != std::string::npos; at = said.find("Cache ", at + 1))
        verdicts += said.substr(at + 6, 4) + " ";
    EXPECT_EQ(verdicts, "miss hit! miss hit! miss ") << said;
    EXPECT_NE(said.find("Using full image for rays generation!\n"), std::string::npos);
    // First in, first out: "a" goes although it was used last but one.
    const auto keys = effect.generator().cache().keys();
    ASSERT_EQ(keys.size(), 2u);
    // rfind with position 0 matches only at the start, so this tests that the key begins with the
    // file id and a space.
    EXPECT_EQ(keys[0].rfind("b ", 0), 0u);
    EXPECT_EQ(keys[1].rfind("c ", 0), 0u);

    // Another working size of one file is another source.
    runRegion(effect, pictureOf(sky(100, 60), "c"), region);
    EXPECT_EQ(effect.generator().cache().keys().back().rfind("c ", 0), 0u);
    // keys is a copy taken before this run, so it still holds the key of the 80 x 60 picture to
    // compare with.
    EXPECT_NE(effect.generator().cache().keys().back(), keys[1]);

    // A lowered limit trims at the next run; the whole picture never asks.
    effect.tune("rays_source_cache_limit", "1");
    testing::internal::CaptureStdout();
    // Two entries are held before this run. It covers the whole picture and so needs no cached
    // source, but the new limit is applied all the same and one entry goes.
    runWhole(effect, sky(80, 60));
    EXPECT_EQ(testing::internal::GetCapturedStdout().find("Cache"), std::string::npos);
    EXPECT_EQ(effect.generator().cache().keys().size(), 1u);
}

TEST(SunLightRays, AFailedSourceBuildIsNotKept) {
    RaysSourceCache cache;
    cache.setLimit(2);
    bool hit = true;
    // The builder's exception passes through get to the caller, and no key stays behind that later
    // calls could take for a finished source.
    EXPECT_THROW(cache.get(
                     "x", []() -> RaysSourceCache::Source { throw std::runtime_error("no memory"); }, hit),
                 std::runtime_error);
    EXPECT_TRUE(cache.keys().empty());
    int builds = 0;
    const auto build = [&] {
        // Counts the builder's calls: the second get has to return the stored image without
        // calling it.
        ++builds;
        return test::makeImage(2, 2);
    };
    cache.get("x", build, hit);
    EXPECT_FALSE(hit);
    cache.get("x", build, hit);
    EXPECT_TRUE(hit);
    EXPECT_EQ(builds, 1);

    // A waiter on a failing build builds for itself.
    std::promise<void> started, release;
    auto producer = std::async(std::launch::async, [&] {
        bool h = false;
        return cache.get(
            "y",
            [&]() -> RaysSourceCache::Source {
                started.set_value();
                release.get_future().wait();
                throw std::runtime_error("failed");
            },
            h);
    });
    started.get_future().wait();
    auto waiter = std::async(std::launch::async, [&] {
        // Starts as true, so the false expected at the end must have been written by get.
        bool h = true;
        auto s = cache.get(
            "y", [] { return test::makeImage(3, 3); }, h);
        return std::make_pair(s, h);
    });
    // This has to come before producer.get(), or the producer would wait for the signal for ever.
    // The waiter may reach the cache before or after the failure; in both orders it has to build
    // its own image and report no hit.
    release.set_value();
    // The future stores the exception thrown on the other thread and throws it again here.
    EXPECT_THROW(producer.get(), std::runtime_error);
    const auto [source, waiterHit] = waiter.get();
    ASSERT_TRUE(source);
    EXPECT_FALSE(waiterHit);
}

TEST(SunLightRays, TheDebugFileNeedsLevelThreeAndAFolder) {
    test::TempDir dir;
    const auto in = sky(40, 30);
    const struct {
        const char* level;
        bool folder;
        bool written;
    } cases[] = {{"2", true, false}, {"3", false, false}, {"3", true, true}};
    for (const auto& c : cases) {
        // Each case starts with a new, empty folder, so a file from one case is not counted in the
        // next.
        std::filesystem::remove_all(dir / "dumps");
        std::filesystem::create_directories(dir / "dumps");
        TunedRays effect;
        effect.tune("verbose_level", c.level);
        if (c.folder) effect.tune("debug_output_dir", (dir / "dumps").string());
        // The verbose levels print to standard output; it is captured to keep the test log short,
        // and the text is dropped.
        testing::internal::CaptureStdout();
        runWhole(effect, in);
        testing::internal::GetCapturedStdout();
        std::size_t files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir / "dumps")) {
            ++files;
            EXPECT_EQ(entry.path().filename().string().rfind("random_brightnes_numbers_", 0), 0u);
        }
        // Level 2 with a folder and level 3 without one both leave nothing; both conditions
        // together give exactly one file.
        EXPECT_EQ(files, c.written ? 1u : 0u) << c.level << " " << c.folder;
    }
}

}  // namespace
}  // namespace vusk
