// The two grain filters of the tiled framework: on the host processors
// against the effect's own host steps and against themselves under other
// tilings, and the OpenCL processors beside the host ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>
#include <vector>

#include "GpuTestSupport.h"
#include "common/BoxMeanReference.h"
#include "effects/EffectTestImages.h"
#include "effects/film/GrainNewEffect.h"
#include "filters/GrainHelpers.h"
#include "frame/Settings.h"
#include "gpu/HIFiltersGrain.h"
#include "gpu/TiledProcessorGrainCPU.h"
#include "gpu/TiledProcessorGrainOCL.h"

namespace vusk {
namespace {

using hcim::TiledProcessor;
using hcim::TiledProcessorsManager;
using Processors = std::vector<std::shared_ptr<TiledProcessor>>;
using Plane = std::vector<float>;

// Runs the grain entries on exactly the given processors: the filters count
// as registered, so the entries do not add the usual ones back.
class GrainFilters : public ::testing::Test {
protected:
    void SetUp() override { registerHIFilters(false); }
    void TearDown() override { unregisterHIFilters(); }

    // Starts from an empty manager, so one test can switch processors between two runs. An empty
    // list leaves that entry without a processor, so the test must not run it.
    static void use(const Processors& makers, const Processors& appliers) {
        TiledProcessorsManager& manager = TiledProcessorsManager::instance();
        manager.clear();
        for (const auto& p : makers) manager.addProcessor("HIFilterGrain", p);
        for (const auto& p : appliers) manager.addProcessor("HIFilterGrainApply", p);
    }
    // Two host processors, one with tiny tiles: bands and tiles both split.
    static Processors twoHost(std::shared_ptr<TiledProcessor> a, std::shared_ptr<TiledProcessor> b) {
        // The limits lie below every image and map size run through this pair (at least 16 wide
        // and 12 high), so b cannot take a whole one as a single tile.
        b->maxTileWidth = 7;
        b->maxTileHeight = 5;
        return {std::move(a), std::move(b)};
    }
};

// The reference for the makers: one direct call of makeGrainMap over the whole map, past the
// manager and its tiles.
Plane hostMap(_Size<int> size, _Size<int> source, _Rect<int> region) {
    Plane map(static_cast<std::size_t>(size.width) * size.height);
    makeGrainMap(map.data(), size, source, region);
    return map;
}

// The same map through the registered makers. The noise lies in [0, 1), so a pixel that no tile
// wrote keeps -1 and cannot match the reference.
Plane filterMap(_Size<int> size, _Size<int> source, _Rect<int> region) {
    Plane map(static_cast<std::size_t>(size.width) * size.height, -1.0f);
    makeGrainWithHIFilter(map.data(), size, source, &region);
    return map;
}

// A map of size pixels samples region, a rectangle of the source; the step per map pixel is the
// region's side over the map's. For the 16 x 30 map that is 40 / 16 = 2.5 columns and 30 / 30 = 1
// row.
struct MapCase {
    const char* what;
    _Size<int> size;
    _Size<int> source;
    _Rect<int> region;
};
const MapCase kMapCases[] = {
    {"1:1 whole", {40, 30}, {40, 30}, {0, 0, 40, 30}}, {"1:1 panned", {20, 12}, {40, 30}, {13, 9, 20, 12}},
    {"half size", {20, 15}, {40, 30}, {0, 0, 40, 30}}, {"2.5 wide, 1:1 tall", {16, 30}, {40, 30}, {0, 0, 40, 30}},
    {"enlarged", {45, 33}, {40, 30}, {5, 5, 15, 11}},
};

TEST_F(GrainFilters, HostMakerGivesTheEffectsMapOnAnyTiling) {
    use(twoHost(std::make_shared<hcim::TiledProcessorGrainCPU>(), std::make_shared<hcim::TiledProcessorGrainCPU>()),
        {});
    for (const MapCase& c : kMapCases) {
        const Plane want = hostMap(c.size, c.source, c.region);
        const Plane got = filterMap(c.size, c.source, c.region);
        // Exact equality: a tile has to compute its pixels from their place in the whole map, not
        // in the tile.
        for (std::size_t i = 0; i < want.size(); ++i) ASSERT_EQ(got[i], want[i]) << c.what << " at " << i;
    }
}

// The expected sides follow 2 * ceil(radius) + 1: 2.2 gives 2 * 3 + 1 = 7 and 0.3 gives 3. Zero,
// negative and NaN radii give the single weight 1, which leaves a plane as it is.
TEST(GaussNucleus, SideWeightsAndSum) {
    struct Case {
        float radius;
        int side;
    } cases[] = {{2.2f, 7}, {1.0f, 3}, {0.3f, 3}, {0.0f, 1}, {-4.0f, 1}, {NAN, 1}};
    for (const Case& c : cases) {
        const hcim::GaussNucleus n = hcim::makeGaussNucleus(c.radius);
        ASSERT_EQ(n.side, c.side) << c.radius;
        ASSERT_EQ(n.weights.size(), static_cast<std::size_t>(c.side * c.side));
        EXPECT_NEAR(std::accumulate(n.weights.begin(), n.weights.end(), 0.0f), 1.0f, 1e-5f) << c.radius;
        const int r = c.side / 2;
        for (int a = 0; a < c.side; ++a)
            for (int b = 0; b < c.side; ++b) {
                const float w = n.weights[a * c.side + b];
                EXPECT_FLOAT_EQ(w, n.weights[b * c.side + a]);                                // symmetric
                EXPECT_LE(w, n.weights[r * c.side + r]) << c.radius << " " << a << "," << b;  // peak in the middle
            }
    }
    // exp(-(d e)^2), d the distance over the radius, against the centre.
    const hcim::GaussNucleus n = hcim::makeGaussNucleus(2.0f);
    // Radius 2 gives side 5 with its centre at row 2, column 2. The next weight to the right is at
    // distance 1, so d = 1/2 and the ratio is exp(-1.847), about 0.158.
    EXPECT_NEAR(n.weights[2 * 5 + 3] / n.weights[2 * 5 + 2], std::exp(-std::pow(2.718281828 * 0.5, 2.0)), 1e-5);
    // The corner is sqrt(8) away, so d squared is 8 / 4 = 2 and the ratio is about 3.8e-7. A
    // tolerance of 1e-5 would accept a weight of 0 as well.
    EXPECT_NEAR(n.weights[4 * 5 + 4] / n.weights[2 * 5 + 2], std::exp(-2.0 * std::pow(2.718281828, 2.0)), 1e-7);
}

// Grain 0.5 is neutral, black grain turns a value into its square and white grain into 2c - c^2:
// 0.2 becomes 0.04 or 0.36.
TEST(GrainBlend, SoftLightOfGreyBlackAndWhiteGrain) {
    struct Case {
        float g;
        float (*want)(float);
    } cases[] = {
        {0.5f, [](float c) { return c; }},
        {0.0f, [](float c) { return c * c; }},
        {1.0f, [](float c) { return 2 * c - c * c; }},
    };
    for (const Case& k : cases)
        for (float c : {0.0f, 0.2f, 0.5f, 0.9f, 1.0f}) {
            EXPECT_NEAR(blendGrain(c, k.g, 1.0f), k.want(c), 1e-6f) << k.g << " " << c;
            // The amount mixes linearly: 0.2 under black grain at one half gives 0.5 * (0.2 +
            // 0.04) = 0.12.
            EXPECT_NEAR(blendGrain(c, k.g, 0.5f), 0.5f * (c + k.want(c)), 1e-6f) << k.g << " " << c;
            EXPECT_EQ(blendGrain(c, k.g, 0.0f), c);
        }
}

// Keeps the image alive and shows its pixels as interleaved floats: channel k of pixel i is at 3 *
// i + k. This relies on PixelRGB<float> being three floats without padding.
struct Rgb {
    std::shared_ptr<test::RgbImage> image;
    const float* data() const { return reinterpret_cast<const float*>(image->data()); }
};

// Runs the registered appliers over the whole image. The output is sized from grain, which must
// hold one value per pixel; it starts at -9 so that an unwritten pixel stands out.
Plane applied(const Rgb& in, const Plane& grain, _Size<int> size, float amount, float roughness, float grainRadius,
              float blurRadius) {
    Plane out(grain.size() * 3, -9.0f);
    applyGrainWithHIFilter(in.data(), out.data(), grain.data(), size, amount, 0.2f, roughness, 1.0f, grainRadius,
                           blurRadius);
    return out;
}

TEST_F(GrainFilters, HostApplierIdentityBoxAndNeutralGrain) {
    use({}, {std::make_shared<hcim::TiledProcessorGrainApplyCPU>()});
    const _Size<int> size{13, 10};
    const Rgb in{test::makeRandomImage(size.width, size.height, 4)};
    const Plane noise = hostMap(size, size, {0, 0, 13, 10});
    const std::size_t n = noise.size();

    const Plane same = applied(in, noise, size, 0.0f, 0.6f, 2.2f, 0.0f);
    for (std::size_t i = 0; i < 3 * n; ++i) ASSERT_EQ(same[i], in.data()[i]) << i;

    // The box's half side is the blur radius truncated, the edges
    // replicated, as on the effect's path on the cores: 0.9 is no box, 1.9
    // a 3 x 3 one.
    const Plane unboxed = applied(in, noise, size, 0.0f, 0.6f, 2.2f, 0.9f);
    for (std::size_t i = 0; i < 3 * n; ++i) ASSERT_EQ(unboxed[i], in.data()[i]) << i;
    // Amount 0 keeps the grain out, so what remains is the box alone.
    const Plane boxed = applied(in, noise, size, 0.0f, 0.6f, 2.2f, 1.9f);
    const auto box =
        test::boxMeanReference(in.image->data(), size.width, size.height, 3, 1, test::BoxBorder::Replicate);
    for (std::size_t i = 0; i < n; ++i) ASSERT_NEAR(boxed[3 * i + 1], box[i].g, 1e-5f) << i;

    // A flat plane has no range: neutral grain, the image unchanged, no NaN.
    const Plane flat(n, 0.37f);
    // At amount 1 any grain but 0.5 would change colours between 0 and 1. ASSERT_NEAR also fails
    // on NaN, since no comparison with NaN holds.
    const Plane neutral = applied(in, flat, size, 1.0f, 2.0f, 1.1f, 0.0f);
    for (std::size_t i = 0; i < 3 * n; ++i) ASSERT_NEAR(neutral[i], in.data()[i], 1e-6f) << i;

    // Stretched by the whole image's range: the darkest shaped grain is 0
    // (c becomes c^2 at amount 1) and the brightest 1 (2c - c^2).
    Plane spot(n, 0.5f);
    // Row 5, column 3 and row 2, column 9 are the only pixels off 0.5. Grain radius 0 means a
    // nucleus of one weight, so neither spot is spread and each stays an end of the range.
    spot[5 * 13 + 3] = 0.0f;
    spot[2 * 13 + 9] = 1.0f;
    const Plane stretched = applied(in, spot, size, 1.0f, 0.0f, 0.0f, 0.0f);
    const float dark = in.data()[3 * (5 * 13 + 3)], light = in.data()[3 * (2 * 13 + 9)];
    EXPECT_NEAR(stretched[3 * (5 * 13 + 3)], dark * dark, 1e-3f);
    EXPECT_NEAR(stretched[3 * (2 * 13 + 9)], 2 * light - light * light, 1e-3f);
}

// The third case has a 9 x 9 box, larger than the 7 x 5 tiles, so a tile needs pixels from well
// outside itself. The range that stretches the grain also has to come from the whole image, or the
// tiles would differ in contrast.
TEST_F(GrainFilters, HostApplierDoesNotDependOnTheTiling) {
    const _Size<int> size{37, 29};
    const Rgb in{test::makeRandomImage(size.width, size.height, 8)};
    const Plane noise = hostMap(size, size, {0, 0, 37, 29});
    struct Case {
        float amount, roughness, grainRadius, blurRadius;
    } cases[] = {{1.0f, 0.6f, 2.2f, 1.1f}, {0.4f, 2.0f, 3.5f, 0.2f}, {0.8f, 0.0f, 0.0f, 4.0f}};
    for (const Case& c : cases) {
        use({}, {std::make_shared<hcim::TiledProcessorGrainApplyCPU>()});
        const Plane whole = applied(in, noise, size, c.amount, c.roughness, c.grainRadius, c.blurRadius);
        use({}, twoHost(std::make_shared<hcim::TiledProcessorGrainApplyCPU>(),
                        std::make_shared<hcim::TiledProcessorGrainApplyCPU>()));
        const Plane tiled = applied(in, noise, size, c.amount, c.roughness, c.grainRadius, c.blurRadius);
        for (std::size_t i = 0; i < whole.size(); ++i) ASSERT_EQ(tiled[i], whole[i]) << c.grainRadius << " at " << i;
    }
}

TEST_F(GrainFilters, ProcessorNames) {
    // The host names come first because the macro below returns from the test when no device is
    // listed, and these need none.
    EXPECT_EQ(hcim::TiledProcessorGrainCPU().name, "GrainCPU");
    EXPECT_EQ(hcim::TiledProcessorGrainApplyCPU().name, "GrainApplyCPU");
    EXPECT_EQ(hcim::TiledProcessorGrainApplyCPU().channels, 3);
    VUSK_REQUIRE_OPENCL();
    const auto context = test::openCLContexts().front();
    const std::string device = context->device()->name() + " | " + context->device()->vendor();
    EXPECT_EQ(hcim::TiledProcessorGrainOCL(context).name, "GrainOCL | " + device);
    EXPECT_EQ(hcim::TiledProcessorGrainApplyOCL(context).name, "GrainApplyOCL | " + device);
}

TEST_F(GrainFilters, OpenCLMakerAgreesWithTheHost) {
    VUSK_REQUIRE_OPENCL();
    use({std::make_shared<hcim::TiledProcessorGrainOCL>(test::openCLContexts().front())}, {});
    for (const MapCase& c : kMapCases) {
        const Plane want = hostMap(c.size, c.source, c.region);
        const Plane got = filterMap(c.size, c.source, c.region);
        // The hash multiplies the sine by 43758.5: with doubles the device
        // rounds its sine as the host does; without, the last bit of its
        // float sine moves some fractions visibly, most not at all.
        const bool sameSine =
            test::openCLContexts().front()->device()->info().deviceExtensions.find("cl_khr_fp64") != std::string::npos;
        // Counts the pixels within 1e-3, the check on single values that still applies when the
        // device has no doubles.
        std::size_t close = 0;
        double sumGot = 0.0, sumWant = 0.0;
        for (std::size_t i = 0; i < want.size(); ++i) {
            if (sameSine) {
                ASSERT_NEAR(got[i], want[i], 1e-6f) << c.what << " at " << i;
            }
            // This also catches a pixel left unwritten, which would still be -1.
            ASSERT_GE(got[i], 0.0f) << c.what << " at " << i;
            ASSERT_LT(got[i], 1.0f) << c.what << " at " << i;
            close += std::fabs(got[i] - want[i]) <= 1e-3f;
            sumGot += got[i];
            sumWant += want[i];
        }
        // Three quarters must match: of the 240 pixels of the 20 x 12 map, at least 180.
        EXPECT_GE(static_cast<double>(close), 0.75 * static_cast<double>(want.size())) << c.what;
        EXPECT_NEAR(sumGot / static_cast<double>(want.size()), sumWant / static_cast<double>(want.size()), 0.01)
            << c.what;
    }
}

TEST_F(GrainFilters, OpenCLApplierAgreesWithTheHost) {
    VUSK_REQUIRE_OPENCL();
    const _Size<int> size{61, 47};
    const Rgb in{test::makeRandomImage(size.width, size.height, 5)};
    // The noise comes from the host for both runs, so any difference is the applier's.
    const Plane noise = hostMap(size, size, {0, 0, 61, 47});
    struct Case {
        float amount, roughness, grainRadius, blurRadius;
    } cases[] = {{1.0f, 0.6f, 2.2f, 1.1f}, {0.5f, 2.0f, 4.0f, 2.0f}, {0.0f, 0.0f, 0.0f, 0.0f}};
    for (const Case& c : cases) {
        use({}, {std::make_shared<hcim::TiledProcessorGrainApplyCPU>()});
        const Plane host = applied(in, noise, size, c.amount, c.roughness, c.grainRadius, c.blurRadius);
        use({}, {std::make_shared<hcim::TiledProcessorGrainApplyOCL>(test::openCLContexts().front())});
        const Plane device = applied(in, noise, size, c.amount, c.roughness, c.grainRadius, c.blurRadius);
        // 0.01 leaves room for the roughness curve, which the host samples and the device
        // evaluates; that alone can part them by up to 0.007.
        for (std::size_t i = 0; i < host.size(); ++i)
            ASSERT_NEAR(device[i], host[i], 0.01f) << c.grainRadius << " at " << i;
    }
}

TEST_F(GrainFilters, EffectWithAndWithoutOpenCL) {
    VUSK_REQUIRE_OPENCL();
    unregisterHIFilters();  // the effect's run registers the usual processors
    const int w = 64, h = 48;
    const auto in = test::makeRandomImage(w, h, 12, 0.2f, 0.8f);
    // Both paths shape the noise with the same Gaussian, stretch it by its
    // range over the whole image and soften the image with the same box,
    // borders replicated; they differ only in the roughness curve, which the
    // device evaluates and the host samples (straight above 0.85: up to 0.007
    // per channel).
    struct Case {
        const char* what;
        float amount, size;
        int sourceWidth;  // the scale is sourceWidth / w
    } cases[] = {
        {"grain and blur radius 1", 100, 100, 640},
        {"blur radius 0.024: no box", 60, 20, 64},
        {"grain radius 3.4, box 7 x 7", 100, 80, 2560},
    };
    for (const Case& c : cases) {
        const auto run = [&](bool openCL) {
            // The effect settles on a path in its constructor, so the setting is on just for that
            // line and off again before anything else runs. usesOpenCL() confirms the choice after
            // the reset.
            setSetting<bool>(kOpenCLEnableSetting, openCL);
            GrainNewEffect effect;
            setSetting<bool>(kOpenCLEnableSetting, false);
            EXPECT_EQ(effect.usesOpenCL(), openCL);
            test::setSlider(effect, "Amount", c.amount);
            test::setSlider(effect, "Size", c.size);
            auto out = test::makeImage(w, h, PixelRGB<float>(-7.0f));
            // The source keeps the 4:3 shape of the image: 640 * 48 / 64 = 480 rows. The product
            // comes first because h / w alone is 0 in integers.
            EffectCallContext ctx(in, out, nullptr, {0, 0, w, h},
                                  test::fakeSourceImage(c.sourceWidth, c.sourceWidth * h / w), nullptr);
            EXPECT_TRUE(effect.processImage(ctx));
            return out;
        };
        const auto host = run(false);
        const auto device = run(true);
        double meanHost = 0.0, meanDevice = 0.0, worst = 0.0;
        for (std::size_t i = 0; i < in->area(); ++i) {
            const PixelRGB<float>& p = host->data()[i];
            const PixelRGB<float>& q = device->data()[i];
            // Checked by itself because std::max would drop a NaN: each comparison with it is
            // false, so worst would keep its value.
            ASSERT_FALSE(std::isnan(q.r) || std::isnan(q.g) || std::isnan(q.b)) << c.what << " at " << i;
            worst = std::max(
                {worst, std::fabs(double(p.r) - q.r), std::fabs(double(p.g) - q.g), std::fabs(double(p.b) - q.b)});
            meanHost += double(p.r) + p.g + p.b;
            meanDevice += double(q.r) + q.g + q.b;
        }
        EXPECT_LE(worst, 0.0075) << c.what;
        const double n = 3.0 * static_cast<double>(in->area());
        // The mean may move by half an 8-bit step, about 0.002. This catches a small shift shared
        // by all pixels, which the bound on the worst one would let through.
        EXPECT_NEAR(meanDevice / n, meanHost / n, 0.5 / 255.0) << c.what;
    }
}

}  // namespace
}  // namespace vusk
