/*
 * Checks raw developing at two levels: whole images sent through RawImageDevelop, and single
 * pixels sent straight to the hue/saturation, tone, chroma and local tone kernels. The whole-image
 * tests start from one synthetic gradient, attach a camera profile to the metadata where one is
 * needed, and collect the result in a new target for each run. Tests about kept state reuse one
 * RawImageDevelop across runs and compare its output byte for byte with that of a new one. The
 * kernel tests use hand-worked values and a small tolerance instead.
 */
#include "raw/RawImageDevelop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <future>
#include <memory>

#include "profiles/DngCameraProfile.h"

namespace vusk {
namespace {

using Image = std::shared_ptr<_ImageData<PixelRGB<float>>>;

// A camera image with dark, middle and bright, near-clipped areas.
Image cameraImage(int w, int h) {
    // Needs w of at least 2, because the ramp below divides by w - 1.
    auto image = std::make_shared<_ImageData<PixelRGB<float>>>(_Size<int>(w, h), TOLVA_RGB);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float t = static_cast<float>(x) / static_cast<float>(w - 1);
            // Runs from 0.01 in the first column to 1.21 in the last, so the right edge goes
            // beyond 1.0. The square gives the dark end more columns: halfway across, v is only
            // 0.31.
            const float v = 0.01f + 1.2f * t * t;
            // Red varies from 0.50 to 0.56 of green in a seven-row cycle, so rows differ as well
            // as columns.
            image->at(x, y) = {v * (0.5f + 0.01f * static_cast<float>(y % 7)), v, v * 0.7f};
        }
    return image;
}

// Builds a new profile on every call, so a test may change its copy without touching another
// test's.
std::shared_ptr<DCPData::profile_t> cameraProfile(bool fromDng = true) {
    DngCameraProfile d;
    d.calibrationIlluminant1 = 17;
    d.calibrationIlluminant2 = 21;
    d.colorMatrix1 = dng_matrix::fromRows3({0.8, -0.2, -0.05, -0.45, 1.25, 0.2, -0.1, 0.25, 0.65});
    d.colorMatrix2 = dng_matrix::fromRows3({0.7, -0.15, -0.08, -0.5, 1.3, 0.22, -0.12, 0.2, 0.75});
    auto p = std::make_shared<DCPData::profile_t>();
    DCPData::profileFromDngCameraProfile(*p, d);
    // Set after the conversion, so the argument decides the flag whatever the conversion stores
    // there.
    p->fromDngProfile = fromDng;
    return p;
}

SarvikExifData withProfile(std::shared_ptr<DCPData::profile_t> profile) {
    SarvikExifData m;
    m.dcp = std::make_shared<DCPData>(std::move(profile));
    return m;
}

// The size test comes first, so memcmp never runs over images of different dimensions. Comparing
// bytes is stricter than comparing floats: 0.0 and -0.0 count as different.
bool sameBytes(const _ImageData<PixelRGB<float>>& a, const _ImageData<PixelRGB<float>>& b) {
    return a.width() == b.width() && a.height() == b.height() && std::memcmp(a.data(), b.data(), a.sizeInBytes()) == 0;
}

Image develop(RawImageDevelop& d, const Image& source, const SarvikExifData& m, bool cache = false) {
    auto target =
        std::make_shared<_ImageData<PixelRGB<float>>>(_Size<int>(source->width(), source->height()), TOLVA_RGB);
    // The source serves as both the first and the third argument. The target is new each time, so
    // a kept result can only come from d itself.
    d.develop(source, target, source, m, 1.0f, {}, cache);
    return target;
}

std::shared_ptr<DCPData::hue_sat_map_t> identityTable(std::uint32_t hues, std::uint32_t sats, std::uint32_t vals) {
    auto t = std::make_shared<DCPData::hue_sat_map_t>();
    t->hueDivisions = hues;
    t->satDivisions = sats;
    t->valDivisions = vals;
    // A hue shift of 0 with both scales at 1 changes nothing. The cast widens the product before
    // it can overflow 32 bits; a 6 x 2 x 1 table gets 12 entries.
    t->deltas.assign(static_cast<std::size_t>(hues) * sats * vals, {0.0f, 1.0f, 1.0f});
    return t;
}

TEST(RawImageDevelopTest, WithoutAProfileTheTargetIsAnExactCopy) {
    const Image source = cameraImage(40, 30);
    RawImageDevelop d;
    d.settings.exposure = 1.0f;
    const Image out = develop(d, source, SarvikExifData());
    EXPECT_TRUE(sameBytes(*out, *source));
    // The requested exposure of 1 must not be reported as applied when the pixels were only
    // copied.
    EXPECT_EQ(d.appliedSettings.exposure, 0.0f);
}

TEST(RawImageDevelopTest, DevelopSetsTheWhiteOnItsOwnProfileCopy) {
    const Image source = cameraImage(40, 30);
    const SarvikExifData m = withProfile(cameraProfile());
    // Held by value, so it still has the old matrix if developing were to write to the shared
    // profile.
    const dng_matrix before = m.dcp->cameraToProPhoto;
    RawImageDevelop d;
    d.settings.temperature = 3000.0f;
    const Image out = develop(d, source, m);
    EXPECT_EQ(m.dcp->cameraToProPhoto, before);
    for (int i = 0; i < 40 * 30; ++i) {
        const PixelRGB<float>& p = out->data()[i];
        ASSERT_TRUE(std::isfinite(p.r) && std::isfinite(p.g) && std::isfinite(p.b));
    }
}

TEST(RawImageDevelopTest, HueSatMapKernel) {
    // The two curves are not inverses of each other, so running both moves a value even through an
    // identity table. With straight lines between the points, 0.6 encodes to 0.76 and decodes to
    // about 0.616.
    const auto encode = DCPData::curve_t::fromTable({0.0f, 0.7f, 1.0f});
    const auto decode = DCPData::curve_t::fromTable({0.0f, 0.2f, 1.0f});
    struct Case {
        const char* what;
        PixelRGB<float> in;
        std::shared_ptr<DCPData::hue_sat_map_t> table;
        const DCPData::curve_t* encode;
        const DCPData::curve_t* decode;
        PixelRGB<float> out;
    };
    // Hue shifts of +60 degrees at the first hue and none at the last.
    auto wrap = identityTable(6, 2, 1);
    // With a single value division, the first two entries are the two saturations of hue 0, so the
    // shift applies at any saturation.
    for (std::uint32_t s = 0; s < 2; ++s) wrap->deltas[s].hueShift = 60.0f;
    // clang-format off
    const Case cases[] = {
        {"over-range pixel, identity table", {2.0f, 1.0f, 0.5f}, identityTable(6, 2, 1), nullptr, nullptr,
         {2.0f, 1.0f, 0.5f}},
        {"3-D identity table with curves", {0.3f, 0.6f, 0.1f}, identityTable(8, 4, 4), nullptr, nullptr,
         {0.3f, 0.6f, 0.1f}},
        // Hue 5.9 lies between the last division and the first (wrapped):
        // 90 % of the way to +60 degrees, so it turns by 54 degrees to hue 0.8.
        {"hue wraps at six divisions", {1.0f, 0.0f, 0.1f}, wrap, nullptr, nullptr, {1.0f, 0.8f, 0.0f}},
        // Only one curve: neither is used, the pixel stays.
        {"encode alone is ignored", {0.3f, 0.6f, 0.1f}, identityTable(8, 4, 4), encode.get(), nullptr,
         {0.3f, 0.6f, 0.1f}},
        {"decode alone is ignored", {0.3f, 0.6f, 0.1f}, identityTable(8, 4, 4), nullptr, decode.get(),
         {0.3f, 0.6f, 0.1f}},
        {"negative channels are raised to 0", {0.5f, -0.2f, 0.25f}, identityTable(6, 2, 1), nullptr, nullptr,
         {0.5f, 0.0f, 0.25f}},
    };
    // clang-format on
    for (const Case& c : cases) {
        // The kernel changes its pixel in place, so it works on a copy of the case's input.
        PixelRGB<float> p = c.in;
        applyHueSatMap(p, *c.table, c.encode, c.decode);
        EXPECT_NEAR(p.r, c.out.r, 1e-4f) << c.what;
        EXPECT_NEAR(p.g, c.out.g, 1e-4f) << c.what;
        EXPECT_NEAR(p.b, c.out.b, 1e-4f) << c.what;
    }
    // Both curves present: a 3-D table encodes, then decodes the value.
    PixelRGB<float> p{0.3f, 0.6f, 0.1f};
    applyHueSatMap(p, *identityTable(8, 4, 4), encode.get(), decode.get());
    EXPECT_GT(std::fabs(p.g - 0.6f), 0.01f);
}

TEST(RawImageDevelopTest, TonePassGainAndChromaBoost) {
    // Identity tone and transfer curves, so that gain and boost stand alone.
    const auto identity = std::make_shared<DCPData::curve_t>([](float x) { return x; });
    for (bool fromDng : {true, false}) {
        auto profile = cameraProfile(fromDng);
        profile->toneCurve = profile->srgbTransferCurve = identity;
        const DCPData dcp(profile);
        DevelopToneBase tone;
        tone.settings.exposure = 1.0f;
        // Exposure and offset add up in stops: 2^(1 - 0.5) = 1.414, the gain expected below.
        tone.settings.exposureOffset = -0.5f;
        // The grey pixel must show the gain alone for both kinds of profile, so the boost has to
        // leave neutrals as they are. The coloured pixel tells the two kinds apart.
        PixelRGB<float> px[2] = {{0.1f, 0.1f, 0.1f}, {0.3f, 0.2f, 0.1f}};
        applyProfileTone(dcp, tone, px, 2);
        const float gain = std::sqrt(2.0f);
        EXPECT_NEAR(px[0].g, 0.1f * gain, 1e-4f);
        PixelRGB<float> boosted{0.3f * gain, 0.2f * gain, 0.1f * gain};
        // The boost is expected after the gain, and only for profiles that are not marked as
        // coming from a DNG.
        if (!fromDng) applyChromaBoost(boosted);
        EXPECT_NEAR(px[1].r, boosted.r, 1e-4f) << fromDng;
        EXPECT_NEAR(px[1].b, boosted.b, 1e-4f) << fromDng;
    }
    PixelRGB<float> colour{0.3f, 0.2f, 0.1f};
    applyChromaBoost(colour);
    EXPECT_GT(colour.r - colour.b, 0.2f);  // the colour difference grew
}

TEST(RawImageDevelopTest, LocalToneCombineGains) {
    struct Case {
        const char* what;
        // The map values fill one-pixel maps, where 1 means no change. Each case keeps the other
        // amount at 0 and its map at 1, so only one adjustment acts at a time. In the half weight
        // case, 1 + 0.5 * (0.5 - 1) gives 0.75.
        float shadows, highlights, mapS, mapH;
        PixelRGB<float> in;
        float gain;  // expected overall gain
    };
    const Case cases[] = {
        {"positive shadows never darken", 1.0f, 0.0f, 0.6f, 1.0f, {0.2f, 0.2f, 0.2f}, 1.0f},
        {"positive shadows brighten", 1.0f, 0.0f, 3.0f, 1.0f, {0.2f, 0.2f, 0.2f}, 1.5f},
        {"negative highlights floor at 0.25", 0.0f, -1.0f, 1.0f, 0.1f, {0.9f, 0.9f, 0.9f}, 0.25f},
        {"negative highlights never brighten", 0.0f, -1.0f, 1.0f, 1.8f, {0.9f, 0.9f, 0.9f}, 1.0f},
        {"positive highlights never darken", 0.0f, 0.5f, 1.0f, 0.5f, {0.9f, 0.9f, 0.9f}, 1.0f},
        {"half weight", 0.0f, -0.5f, 1.0f, 0.5f, {0.8f, 0.8f, 0.8f}, 0.75f},
        {"negative shadows leave luma above 0.1", -1.0f, 0.0f, 0.2f, 1.0f, {0.2f, 0.2f, 0.2f}, 1.0f},
        {"negative shadows darken black", -1.0f, 0.0f, 0.2f, 1.0f, {0.0f, 0.0f, 0.0f}, 1.0f},
        {"negative shadows, luma 0.05", -1.0f, 0.0f, 0.2f, 1.0f, {0.005f, 0.005f, 0.005f}, 0.1f + 0.05f * 0.9f},
    };
    for (const Case& c : cases) {
        _ImageData<PixelRGB<float>> image(_Size<int>(1, 1), c.in, TOLVA_RGB);
        _ImageData<float> s(_Size<int>(1, 1), c.mapS, MASK_DATA), h(_Size<int>(1, 1), c.mapH, MASK_DATA);
        combineLocalTone(image, s, h, c.shadows, c.highlights);
        // Every input is grey, so green stands for the whole pixel.
        EXPECT_NEAR(image.data()[0].g, c.in.g * c.gain, 1e-5f) << c.what;
    }
}

TEST(RawImageDevelopTest, ShadowsNeverDarkenTheDevelopedImage) {
    const Image source = cameraImage(48, 32);
    const SarvikExifData m = withProfile(cameraProfile());
    RawImageDevelop plain, lifted;
    lifted.settings.shadows = 0.8f;
    const Image a = develop(plain, source, m), b = develop(lifted, source, m);
    for (int i = 0; i < 48 * 32; ++i) {
        // The slack absorbs float rounding between the two runs.
        EXPECT_GE(b->data()[i].r, a->data()[i].r - 1e-5f) << i;
        EXPECT_GE(b->data()[i].g, a->data()[i].g - 1e-5f) << i;
    }
}

TEST(RawImageDevelopTest, CachedStagesServeOtherAmounts) {
    const Image source = cameraImage(48, 32);
    const SarvikExifData m = withProfile(cameraProfile());
    RawImageDevelop cached;
    cached.settings.highlights = 0.5f;
    cached.settings.shadows = 0.3f;
    // Only fills the caches; the image is dropped.
    develop(cached, source, m, true);
    cached.settings.highlights = -0.7f;
    cached.settings.shadows = -0.2f;
    const Image second = develop(cached, source, m, true);
    // Still one key after both amounts changed sign, so the amounts must not be part of the key.
    EXPECT_EQ(cached.highlightsCache.keys().size(), 1u);
    EXPECT_EQ(cached.shadowsCache.keys().size(), 1u);

    RawImageDevelop fresh;
    fresh.settings.highlights = -0.7f;
    fresh.settings.shadows = -0.2f;
    // Developed without caching, so this is the reference for the cached result, and its own
    // caches must stay empty.
    EXPECT_TRUE(sameBytes(*second, *develop(fresh, source, m)));
    EXPECT_TRUE(fresh.highlightsCache.keys().empty());

    // A copy takes the kept results along.
    const RawImageDevelop copy = cached;
    EXPECT_EQ(copy.highlightsCache.keys().size(), 1u);
}

TEST(RawImageDevelopTest, ALateAutomaticBiasRebuildsTheToneCubeOfALargeImage) {
    // Above the direct limit of the cubes, so both passes go through them.
    const Image source = cameraImage(1040, 520);
    SarvikExifData m = withProfile(cameraProfile());
    RawImageDevelop d;
    // Runs before any automatic tone exists, so d holds state built without it. Using the same d
    // again below is the point of the test.
    develop(d, source, m);

    std::promise<SarvikExifData::AutoDetectedTone> tone;
    // The value is set before the future is shared, so the next run finds it ready.
    tone.set_value({1.0f, 0.0f});
    m.autoTone = std::make_shared<Future<SarvikExifData::AutoDetectedTone>>(tone.get_future().share());
    const Image late = develop(d, source, m);
    RawImageDevelop fresh;
    EXPECT_TRUE(sameBytes(*late, *develop(fresh, source, m)));
}

}  // namespace
}  // namespace vusk
