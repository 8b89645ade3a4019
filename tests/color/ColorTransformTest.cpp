/*
 * Exercises the colour conversions along their separate routes: the direct TolvaRGB to sRGB path
 * with float, 8-bit and 16-bit outputs, the route through Little CMS with profiles named by type
 * or given as bytes, the entry for 16-bit decoded samples, and whole image buffers. Small helpers
 * make seeded random pixels and run the float direct path, whose result then serves as the
 * reference for the integer and image buffer tests. Tests of refused input fill the destination
 * with marker values first, so that an unwanted write shows, and capture stderr to check what is
 * reported.
 */
#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "color/ColorProfiles.h"
#include "color/ColorTransform.h"
#include "color/ImageDataColorTransform.h"
#include "common/TestUtil.h"
#include "core/ImageData.h"

using namespace vusk;

namespace {

using Pixels = std::vector<PixelRGB<float>>;

_Size<int> row(std::size_t n) { return {static_cast<int>(n), 1}; }

// The braces evaluate the three draws from left to right, so a seed gives the same pixels on every
// run. The standard does not fix how uniform_real_distribution maps the engine's output, so
// another standard library may give other pixels; tolerances should not be tuned to particular
// values.
Pixels randomPixels(std::size_t n, float lo, float hi, unsigned seed = 7) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(lo, hi);
    Pixels p(n);
    for (auto& px : p) px = {d(rng), d(rng), d(rng)};
    return p;
}

// The float direct path on n copies of one colour; the first four go through
// the vector routine, a fifth through the scalar tail.
Pixels directFloat(const Pixels& in) {
    Pixels out(in.size());
    // EXPECT rather than ASSERT, because gtest's ASSERT macros need a function that returns void.
    // After a failure the buffer is still returned and the caller's comparisons run on it.
    EXPECT_TRUE(colorTransformIpp(in.data(), out.data(), TOLVA_RGB, SRGB, IMAGE_DATA_TYPE_RGB, row(in.size())));
    return out;
}

// Pairs a carried profile's bytes with their size for the overloads that take profiles as memory.
// It only borrows the pointer, so there is nothing to release and copies are harmless.
struct Profile {
    const void* data = nullptr;
    std::size_t size = 0;
    explicit Profile(ImageDataColorProfileType t) { size = getEmbeddedColorProfile(data, t); }
};

// A tolerance of 0 demands exact values, and a NaN in got fails at any tolerance because its
// comparison is never true.
void expectPixelNear(const PixelRGB<float>& got, const PixelRGB<float>& want, float tol, const std::string& what) {
    EXPECT_NEAR(got.r, want.r, tol) << what;
    EXPECT_NEAR(got.g, want.g, tol) << what;
    EXPECT_NEAR(got.b, want.b, tol) << what;
}

}  // namespace

TEST(ColorTransformTest, DirectPathGivesTheKnownValuesInBlocksAndTail) {
    // NaN input must come out as 0 from the vector routine and the scalar one alike; plain minimum
    // and maximum operations can let a NaN through, depending on the order of their operands.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        PixelRGB<float> in, out;
        float tol;
    } cases[] = {
        {{0, 0, 0}, {0, 0, 0}, 0.0f},
        // White and greys stay neutral: both spaces share the sRGB curve.
        {{1, 1, 1}, {1, 1, 1}, 1e-6f},
        {{0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}, 2e-6f},
        {{0.1f, 0.1f, 0.1f}, {0.1f, 0.1f, 0.1f}, 2e-6f},
        // Linear sRGB of TolvaRGB red lies outside [0, 1]; clamping gives pure red.
        {{1, 0, 0}, {1, 0, 0}, 0.0f},
        {{3, 2, 1.5f}, {1, 1, 1}, 1e-6f},
        {{-1, -0.5f, -2}, {0, 0, 0}, 0.0f},
        {{nan, nan, nan}, {0, 0, 0}, 0.0f},
    };
    for (const auto& c : cases) {
        const std::string what = std::to_string(c.in.r) + "," + std::to_string(c.in.g) + "," + std::to_string(c.in.b);
        // Five copies cover both routes in one call: pixels 0 to 3 fill a vector block and pixel 4
        // is the tail. The scalar function is then called on its own as a third check.
        const Pixels out = directFloat(Pixels(5, c.in));
        for (int i = 0; i < 5; ++i) expectPixelNear(out[i], c.out, c.tol, what + " pixel " + std::to_string(i));
        expectPixelNear(tolvaRgbToSrgbPixel(c.in), c.out, c.tol, what + " scalar");
    }
}

TEST(ColorTransformTest, VectorRoutineAgreesWithScalarRoutine) {
    // Seven pixels: 0..3 in one vector block, 4..6 through the scalar tail.
    const Pixels seven = randomPixels(7, -0.3f, 1.3f, 3);
    const Pixels out7 = directFloat(seven);
    // Equality is exact here because the tail has to run the same scalar code; only the vector
    // block may differ by rounding.
    for (int i = 4; i < 7; ++i) EXPECT_EQ(out7[i], tolvaRgbToSrgbPixel(seven[i])) << i;
    for (const auto& p : out7)
        for (float v : {p.r, p.g, p.b}) {
            EXPECT_GE(v, 0.0f);
            EXPECT_LE(v, 1.0f);
        }

    // 40001 is one more than a multiple of four, and the range reaches past 0 and 1 on both sides
    // so that the clamping is compared as well.
    const Pixels in = randomPixels(40001, -0.2f, 1.2f);
    const Pixels out = directFloat(in);
    float worst = 0;
    for (std::size_t i = 0; i < in.size(); ++i) {
        const PixelRGB<float> s = tolvaRgbToSrgbPixel(in[i]);
        worst = std::max({worst, std::fabs(s.r - out[i].r), std::fabs(s.g - out[i].g), std::fabs(s.b - out[i].b)});
    }
    // About a quarter of a 16-bit level (1/65535 is 1.5e-5), so a choice between the two routines
    // can move an integer result only when the value lies right at a rounding boundary.
    EXPECT_LT(worst, 4e-6f);
}

TEST(ColorTransformTest, DirectPathMatchesTheCarriedProfilesThroughLittleCms) {
    const Pixels in = randomPixels(997, 0.0f, 1.0f, 11);
    const Pixels direct = directFloat(in);
    Pixels viaCms(in.size());
    const Profile tolva(TOLVA_RGB), srgb(SRGB);
    // Giving the profiles as bytes sends this pair through Little CMS; naming them by type would
    // take the direct path and compare it with itself.
    ASSERT_TRUE(colorTransformIpp(in.data(), viaCms.data(), tolva.data, tolva.size, srgb.data, srgb.size,
                                  IMAGE_DATA_TYPE_RGB, row(in.size())));
    // The direct path's constant matrix and the profiles' colorants agree to
    // about 0.002 per coefficient, so compare in linear light.
    auto linear = [](PixelRGB<float> p) {
        // Undoes the sRGB curve. Near black the encoded curve has a slope of 12.92, so a linear
        // difference of 0.002 would grow to about 0.026 there and swamp the tolerance used below.
        auto d = [](float v) { return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f); };
        return PixelRGB<float>(d(p.r), d(p.g), d(p.b));
    };
    for (std::size_t i = 0; i < in.size(); ++i) {
        const auto& c = viaCms[i];
        // Little CMS leaves out-of-gamut values unclamped; compare in-gamut ones.
        if (std::min({c.r, c.g, c.b}) < 0.0f || std::max({c.r, c.g, c.b}) > 1.0f) continue;
        expectPixelNear(linear(direct[i]), linear(c), 3e-3f, std::to_string(i));
    }

    // The caller owns the returned transform and deletes it after use. The last argument of
    // cmsDoTransform counts pixels, not samples, so 1 reads and writes three floats.
    void* t = createTolvaToSrgbTransform();
    ASSERT_NE(t, nullptr);
    const float grey[3] = {0.5f, 0.5f, 0.5f};
    float out[3] = {};
    cmsDoTransform(t, grey, out, 1);
    cmsDeleteTransform(t);
    expectPixelNear({out[0], out[1], out[2]}, {0.49954f, 0.50051f, 0.49991f}, 2e-3f, "single colour");
}

TEST(ColorTransformTest, IntegerOutputsRoundInBlocksAndTruncateInTheTail) {
    // White is 255 either way; a grey of 200.7 levels rounds up in the
    // blocks and truncates in the tail.
    struct Case {
        float in;
        int block, tail;
    };
    for (const Case& c : {Case{1.0f, 255, 255}, Case{200.7f / 255.0f, 201, 200}}) {
        // Seventeen pixels make one block of sixteen and a tail of one. White in the tail needs a
        // full 1.0 from the scalar routine, since truncation turns anything less into 254. The
        // grey's fraction of 0.7 lies far enough from both 0.5 and 1 that small errors in the
        // curve cannot change either result.
        const Pixels grey(17, PixelRGB<float>(c.in));
        std::vector<PixelRGB<unsigned char>> out8(17);
        ASSERT_TRUE(colorTransformIpp(grey.data(), out8.data(), TOLVA_RGB, SRGB, IMAGE_DATA_TYPE_RGB, row(17)));
        const auto level = [](int v) { return PixelRGB<unsigned char>(v, v, v); };
        for (int i = 0; i < 16; ++i) EXPECT_EQ(out8[i], level(c.block)) << c.in << " " << i;
        EXPECT_EQ(out8[16], level(c.tail)) << c.in;
    }

    // 16-bit: blocks of eight rounded, the rest truncated, both from the float values.
    const Pixels in = randomPixels(8 * 5 + 3, -0.1f, 1.1f, 5);
    const Pixels f = directFloat(in);
    std::vector<PixelRGB<unsigned short>> out16(in.size());
    ASSERT_TRUE(colorTransformIpp(in.data(), out16.data(), TOLVA_RGB, SRGB, IMAGE_DATA_TYPE_RGB, row(in.size())));
    for (std::size_t i = 0; i < in.size(); ++i) {
        // The 43 pixels split into five blocks of eight, indices 0 to 39, and a tail of three. A
        // value of 0.5 shows the difference: 32767.5 becomes 32768 in a block and 32767 in the
        // tail.
        const bool block = i < 40;
        auto level = [&](float v) {
            return static_cast<int>(block ? std::nearbyint(v * 65535.0f) : std::trunc(v * 65535.0f));
        };
        // One level of slack covers values that lie next to a rounding or truncation boundary.
        EXPECT_NEAR(out16[i].r, level(f[i].r), 1) << i;
        EXPECT_NEAR(out16[i].g, level(f[i].g), 1) << i;
        EXPECT_NEAR(out16[i].b, level(f[i].b), 1) << i;
    }
}

TEST(ColorTransformTest, IntegerOutputsRefuseEverythingButTolvaToSrgb) {
    const Pixels in(4, PixelRGB<float>(0.5f));
    // Three different channel values, so that even a swap of channels in the untouched output
    // would show.
    const PixelRGB<unsigned char> marker8(7, 8, 9);
    const PixelRGB<unsigned short> marker16(7, 8, 9);
    const struct {
        ImageDataColorProfileType from, to;
        ImageDataType layout;
    } refused[] = {{SRGB, TOLVA_RGB, IMAGE_DATA_TYPE_RGB},
                   {TOLVA_RGB, SRGB, IMAGE_DATA_TYPE_BGR},
                   {TOLVA_RGB, ADOBE_RGB_1998, IMAGE_DATA_TYPE_RGB}};
    // Each case breaks one condition of the direct path: the direction, the channel order or the
    // target space. The refusal is silent, so the return value is the only sign the caller gets,
    // and the outputs must keep their markers.
    for (const auto& c : refused) {
        std::vector<PixelRGB<unsigned char>> out8(4, marker8);
        std::vector<PixelRGB<unsigned short>> out16(4, marker16);
        const std::string err = test::captureStderr([&] {
            EXPECT_FALSE(colorTransformIpp(in.data(), out8.data(), c.from, c.to, c.layout, row(4)));
            EXPECT_FALSE(colorTransformIpp(in.data(), out16.data(), c.from, c.to, c.layout, row(4)));
        });
        EXPECT_TRUE(err.empty()) << err;
        EXPECT_EQ(out8, std::vector<PixelRGB<unsigned char>>(4, marker8));
        EXPECT_EQ(out16, std::vector<PixelRGB<unsigned short>>(4, marker16));
    }
}

TEST(ColorTransformTest, NullBuffersAreReportedByEveryConversion) {
    const Pixels in(1);
    Pixels out(1);
    const Profile srgb(SRGB), tolva(TOLVA_RGB);
    PixelRGB<unsigned char> out8;
    PixelRGB<unsigned short> out16;
    const std::uint16_t in16[3] = {};
    const std::string err = test::captureStderr([&] {
        EXPECT_FALSE(colorTransformIpp(nullptr, out.data(), SRGB, TOLVA_RGB, IMAGE_DATA_TYPE_RGB, row(1)));
        // The cast picks the void* overload; a bare nullptr would fit the typed pixel pointers
        // just as well and make the call ambiguous. The 16-bit call below needs its cast for the
        // same reason.
        EXPECT_FALSE(
            colorTransformIpp(in.data(), static_cast<void*>(nullptr), SRGB, TOLVA_RGB, IMAGE_DATA_TYPE_RGB, row(1)));
        EXPECT_FALSE(colorTransformIpp(nullptr, &out8, TOLVA_RGB, SRGB, IMAGE_DATA_TYPE_RGB, row(1)));
        EXPECT_FALSE(colorTransformIpp(in.data(), static_cast<PixelRGB<unsigned short>*>(nullptr), TOLVA_RGB, SRGB,
                                       IMAGE_DATA_TYPE_RGB, row(1)));
        EXPECT_FALSE(colorTransformIpp(nullptr, out.data(), srgb.data, srgb.size, tolva.data, tolva.size,
                                       IMAGE_DATA_TYPE_RGB, row(1)));
        EXPECT_FALSE(colorTransformImageMagickToVusk(in16, nullptr, srgb.data, srgb.size, tolva.data, tolva.size,
                                                     IMAGE_DATA_TYPE_RGB, row(1)));
    });
    (void)out16;
    std::size_t count = 0;
    // Stepping pos past each hit keeps find from returning the same one for ever. The total must
    // equal the number of calls above, so a message that is missing or printed twice fails.
    for (std::size_t pos = 0; (pos = err.find(" Input or Output data is NULL!\n", pos)) != std::string::npos; ++pos)
        ++count;
    EXPECT_EQ(count, 6u) << err;
}

TEST(ColorTransformTest, ConversionsThroughLittleCmsBetweenCarriedProfiles) {
    // sRGB -> TolvaRGB -> AdobeRGB -> sRGB comes back (all through Little CMS:
    // TolvaRGB -> sRGB would take the direct path).
    const Pixels in = randomPixels(1001, 0.0f, 1.0f, 13);
    Pixels tolva(in.size()), adobe(in.size()), back(in.size());
    ASSERT_TRUE(colorTransformIpp(in.data(), tolva.data(), SRGB, TOLVA_RGB, IMAGE_DATA_TYPE_RGB, row(in.size())));
    ASSERT_TRUE(
        colorTransformIpp(tolva.data(), adobe.data(), TOLVA_RGB, ADOBE_RGB_1998, IMAGE_DATA_TYPE_RGB, row(in.size())));
    ASSERT_TRUE(
        colorTransformIpp(adobe.data(), back.data(), ADOBE_RGB_1998, SRGB, IMAGE_DATA_TYPE_RGB, row(in.size())));
    // The tolerance covers three conversions in a row, each with its own curve and matrix
    // rounding.
    for (std::size_t i = 0; i < in.size(); ++i) expectPixelNear(back[i], in[i], 2e-3f, std::to_string(i));
    // sRGB white is the D50 white in both spaces.
    Pixels white(1, PixelRGB<float>(1.0f));
    ASSERT_TRUE(colorTransformIpp(white.data(), white.data(), SRGB, TOLVA_RGB, IMAGE_DATA_TYPE_RGB, row(1)));
    expectPixelNear(white[0], PixelRGB<float>(1.0f), 2e-3f, "white");

    // In place gives the same as out of place.
    Pixels inPlace = in;
    ASSERT_TRUE(
        colorTransformIpp(inPlace.data(), inPlace.data(), SRGB, TOLVA_RGB, IMAGE_DATA_TYPE_RGB, row(in.size())));
    // Exact equality: the same transform on the same input must not depend on where the output
    // goes, so no pixel may be read after it has been overwritten.
    EXPECT_EQ(inPlace, tolva);

    // BGR is the RGB result with its channels swapped.
    Pixels bgrIn(in.size()), bgrOut(in.size());
    // With the BGR layout the first sample is blue, so the member called r carries blue on the way
    // in and on the way out. The comparison below swaps it back.
    for (std::size_t i = 0; i < in.size(); ++i) bgrIn[i] = {in[i].b, in[i].g, in[i].r};
    ASSERT_TRUE(colorTransformIpp(bgrIn.data(), bgrOut.data(), SRGB, TOLVA_RGB, IMAGE_DATA_TYPE_BGR, row(in.size())));
    for (std::size_t i = 0; i < in.size(); ++i)
        expectPixelNear({bgrOut[i].b, bgrOut[i].g, bgrOut[i].r}, tolva[i], 1e-6f, std::to_string(i));

    // Linear sRGB -> sRGB matches the sRGB curve.
    Pixels lin{{0.214041f, 0.0f, 1.0f}}, enc(1);
    ASSERT_TRUE(colorTransformIpp(lin.data(), enc.data(), LINEAR_SRGB, SRGB, IMAGE_DATA_TYPE_RGB, row(1)));
    expectPixelNear(enc[0], {0.5f, 0.0f, 1.0f}, 2e-3f, "linear to sRGB");
}

TEST(ColorTransformTest, GivenProfilesDoNotClampButTheDirectPathDoes) {
    const Profile lin(LINEAR_SRGB);
    Pixels in{{1.5f, -0.25f, 0.5f}}, out(1);
    // The same linear profile on both sides makes this an identity, so 1.5 and -0.25 must come
    // back as they went in. The direct path, given the same pixel, has to stay within 0 and 1.
    ASSERT_TRUE(
        colorTransformIpp(in.data(), out.data(), lin.data, lin.size, lin.data, lin.size, IMAGE_DATA_TYPE_RGB, row(1)));
    expectPixelNear(out[0], in[0], 1e-4f, "unclamped");
    const Pixels direct = directFloat(in);
    EXPECT_LE(direct[0].r, 1.0f);
    EXPECT_GE(direct[0].g, 0.0f);
}

TEST(ColorTransformTest, ZeroSizedImagesSucceedWithoutTouchingAnything) {
    Pixels in(2, PixelRGB<float>(0.5f)), out(2, PixelRGB<float>(9.0f));
    // The three calls cover the Little CMS route, the direct path and the 16-bit entry, with
    // width, height or both at zero. An empty image counts as success, unlike a negative size,
    // which is refused.
    EXPECT_TRUE(colorTransformIpp(in.data(), out.data(), SRGB, TOLVA_RGB, IMAGE_DATA_TYPE_RGB, {0, 0}));
    EXPECT_TRUE(colorTransformIpp(in.data(), out.data(), TOLVA_RGB, SRGB, IMAGE_DATA_TYPE_RGB, {0, 5}));
    const Profile srgb(SRGB), tolva(TOLVA_RGB);
    const std::uint16_t in16[6] = {};
    EXPECT_TRUE(colorTransformImageMagickToVusk(in16, out.data(), srgb.data, srgb.size, tolva.data, tolva.size,
                                                IMAGE_DATA_TYPE_RGB, {3, 0}));
    EXPECT_EQ(out, Pixels(2, PixelRGB<float>(9.0f)));
}

TEST(ColorTransformTest, BadLayoutsProfilesAndSizesAreRefused) {
    const Pixels in(4, PixelRGB<float>(0.5f));
    const Pixels marker(4, PixelRGB<float>(9.0f));
    const Profile srgb(SRGB), tolva(TOLVA_RGB);
    const std::uint16_t in16[12] = {};
    // The lambdas capture the buffers and profiles of this test by reference, so a Case must not
    // outlive it. Taking void* selects the float overload, the one that reports these errors
    // instead of refusing silently.
    struct Case {
        const char* what;
        std::function<bool(void*)> run;
        const char* message;
    };
    const Case cases[] = {
        // A four-sample layout would make Little CMS step 16 bytes through 12-byte pixels.
        {"rgba by type",
         [&](void* o) { return colorTransformIpp(in.data(), o, SRGB, TOLVA_RGB, IMAGE_DATA_TYPE_RGBA, row(4)); },
         "Layout with four samples per pixel doesn't match a three-sample buffer"},
        {"argb by profile",
         [&](void* o) {
             return colorTransformIpp(in.data(), o, srgb.data, srgb.size, tolva.data, tolva.size, IMAGE_DATA_TYPE_ARGB,
                                      row(4));
         },
         "Layout with four samples per pixel doesn't match a three-sample buffer"},
        {"rgba 16-bit",
         [&](void* o) {
             return colorTransformImageMagickToVusk(in16, o, srgb.data, srgb.size, tolva.data, tolva.size,
                                                    IMAGE_DATA_TYPE_RGBA, row(4));
         },
         "Layout with four samples per pixel doesn't match a three-sample buffer"},
        {"layout 9",
         [&](void* o) {
             return colorTransformIpp(in.data(), o, SRGB, TOLVA_RGB, static_cast<ImageDataType>(9), row(4));
         },
         "Unsupported imageDataType"},
        {"mask type",
         [&](void* o) { return colorTransformIpp(in.data(), o, TOLVA_RGB, MASK_DATA, IMAGE_DATA_TYPE_RGB, row(4)); },
         "Unsupported colorProfile"},
        {"garbage profile",
         [&](void* o) {
             // The rest of the array is zero, so the buffer is longer than a 128-byte ICC header
             // and is refused for its content, not for being short.
             const char junk[200] = "not a profile";
             return colorTransformIpp(in.data(), o, junk, sizeof junk, tolva.data, tolva.size, IMAGE_DATA_TYPE_RGB,
                                      row(4));
         },
         "Can't create transform!"},
        {"missing profile",
         [&](void* o) {
             return colorTransformImageMagickToVusk(in16, o, nullptr, 0, tolva.data, tolva.size, IMAGE_DATA_TYPE_RGB,
                                                    row(4));
         },
         "Can't create transform!"},
        {"negative size",
         [&](void* o) {
             return colorTransformIpp(in.data(), o, TOLVA_RGB, SRGB, IMAGE_DATA_TYPE_RGB, {-4, 1});
         },
         "Invalid image size"},
    };
    for (const Case& c : cases) {
        Pixels out = marker;
        // Starts as true so that the false checked below can only come from the call. Each case
        // also gets a fresh copy of the markers, which keeps a stray write from spilling into
        // later cases.
        bool ok = true;
        const std::string err = test::captureStderr([&] { ok = c.run(out.data()); });
        EXPECT_FALSE(ok) << c.what;
        EXPECT_NE(err.find(std::string(" ") + c.message + "\n"), std::string::npos) << c.what << ": " << err;
        EXPECT_EQ(out, marker) << c.what;
    }

    // Asks for the transform directly: a layout it does not know yields null along with the
    // message, so there is no handle to delete.
    std::string err = test::captureStderr([&] {
        EXPECT_EQ(createCmsTransform(srgb.data, srgb.size, CMS_TRANSFORM_32F, tolva.data, tolva.size, CMS_TRANSFORM_32F,
                                     static_cast<ImageDataType>(-1)),
                  nullptr);
    });
    EXPECT_NE(err.find(" Unsupported imageDataType\n"), std::string::npos) << err;
}

TEST(ColorTransformTest, SixteenBitDecodedSamplesComeOutAsWorkingSpaceFloats) {
    const Profile srgb(SRGB), tolva(TOLVA_RGB);
    std::vector<std::uint16_t> in16;
    Pixels asFloat;
    std::mt19937 rng(17);
    for (int i = 0; i < 513; ++i) {
        // Takes the low 16 bits of each draw. The standard fixes the output of mt19937, so these
        // samples are the same everywhere. Dividing by 65535 below maps full scale to exactly 1.0,
        // which makes both buffers hold the same colours.
        const std::uint16_t r = rng() & 0xffff, g = rng() & 0xffff, b = rng() & 0xffff;
        in16.insert(in16.end(), {r, g, b});
        asFloat.emplace_back(r / 65535.0f, g / 65535.0f, b / 65535.0f);
    }
    Pixels out(asFloat.size()), want(asFloat.size()), same(asFloat.size());
    ASSERT_TRUE(colorTransformImageMagickToVusk(in16.data(), out.data(), srgb.data, srgb.size, tolva.data, tolva.size,
                                                IMAGE_DATA_TYPE_RGB, row(out.size())));
    ASSERT_TRUE(colorTransformIpp(asFloat.data(), want.data(), SRGB, TOLVA_RGB, IMAGE_DATA_TYPE_RGB, row(out.size())));
    for (std::size_t i = 0; i < out.size(); ++i) expectPixelNear(out[i], want[i], 1e-3f, std::to_string(i));

    // Between one profile and itself the samples only change scale.
    ASSERT_TRUE(colorTransformImageMagickToVusk(in16.data(), same.data(), srgb.data, srgb.size, srgb.data, srgb.size,
                                                IMAGE_DATA_TYPE_RGB, row(out.size())));
    // Two 16-bit levels of slack, about 3e-5, for decoding and encoding again through the same
    // curve.
    for (std::size_t i = 0; i < out.size(); ++i) expectPixelNear(same[i], asFloat[i], 2.0f / 65535, std::to_string(i));
}

TEST(ColorTransformTest, RealFileProfileConvertsLikeTheCarriedOne) {
    VUSK_REQUIRE_TESTDATA(adobeFile, "icc/iccfree_compatibleWithAdobeRGB1998.icc");
    std::ifstream f(adobeFile, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    const Profile tolva(TOLVA_RGB);
    const Pixels in = randomPixels(301, 0.0f, 1.0f, 19);
    Pixels viaFile(in.size()), viaCarried(in.size());
    // The file's bytes go in as a given profile while the second call names the carried one by
    // type; both end in TolvaRGB, so only the source profiles differ.
    ASSERT_TRUE(colorTransformIpp(in.data(), viaFile.data(), bytes.data(), bytes.size(), tolva.data, tolva.size,
                                  IMAGE_DATA_TYPE_RGB, row(in.size())));
    ASSERT_TRUE(colorTransformIpp(in.data(), viaCarried.data(), ADOBE_RGB_1998, TOLVA_RGB, IMAGE_DATA_TYPE_RGB,
                                  row(in.size())));
    for (std::size_t i = 0; i < in.size(); ++i) expectPixelNear(viaFile[i], viaCarried[i], 3e-3f, std::to_string(i));
}

TEST(ColorTransformTest, ImageBufferConvertsBetweenItsProfiles) {
    auto src = std::make_shared<ImageDataRGBf>(_Size<int>{37, 5}, TOLVA_RGB);
    const Pixels px = randomPixels(37 * 5, 0.0f, 1.0f, 23);
    std::copy(px.begin(), px.end(), src->data());

    auto dst = std::make_shared<ImageDataRGBf>(_Size<int>{37, 5}, SRGB);
    // The buffers carry their own profile types, so this pair takes the direct path and must equal
    // directFloat exactly. Rows follow each other without gaps, which lets the 37 by 5 image be
    // compared with a single row of 185 pixels.
    colorTransformInto(*src, dst);
    const Pixels want = directFloat(px);
    EXPECT_TRUE(std::equal(want.begin(), want.end(), dst->data()));

    // An empty destination becomes a copy in the source's own space.
    std::shared_ptr<ImageDataRGBf> fresh;
    // The null pointer is passed by reference and filled in. With no destination there is no
    // target space to convert to, so the pixels must arrive unchanged.
    colorTransformInto(*src, fresh);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->colorProfileType(), TOLVA_RGB);
    EXPECT_TRUE(std::equal(px.begin(), px.end(), fresh->data()));

    // A failed conversion or a size mismatch leaves the destination alone.
    auto mask = std::make_shared<ImageDataRGBf>(_Size<int>{37, 5}, PixelRGB<float>(0.25f), MASK_DATA);
    auto small = std::make_shared<ImageDataRGBf>(_Size<int>{36, 5}, PixelRGB<float>(0.25f), SRGB);
    std::string err = test::captureStderr([&] {
        colorTransformInto(*src, mask);
        colorTransformInto(*src, small);
    });
    EXPECT_NE(err.find(" Unsupported colorProfile\n"), std::string::npos) << err;
    EXPECT_NE(err.find(" Destination size doesn't match the source size\n"), std::string::npos) << err;
    // Column comes first, then row, so (36, 4) is the last pixel of the 37 by 5 image and (35, 4)
    // that of the narrower one.
    EXPECT_EQ(mask->at(36, 4), PixelRGB<float>(0.25f));
    EXPECT_EQ(small->at(35, 4), PixelRGB<float>(0.25f));

    // Only three-float pixels are handed to the conversions.
    auto plane = std::make_shared<ImageDataFloat>(_Size<int>{4, 4}, 0.5f, TOLVA_RGB);
    auto planeDst = std::make_shared<ImageDataFloat>(_Size<int>{4, 4}, 0.75f, SRGB);
    std::shared_ptr<ImageDataRGB8> none;
    ImageDataRGB8 rgb8({2, 2}, SRGB);
    // One source has a single float per pixel, the other three bytes. The refusal comes before an
    // empty destination is filled, so none stays null here, unlike fresh above.
    err = test::captureStderr([&] {
        colorTransformInto(*plane, planeDst);
        colorTransformInto(rgb8, none);
    });
    EXPECT_NE(err.find(" Only RGB float images can be colour transformed\n"), std::string::npos) << err;
    EXPECT_EQ(planeDst->at(3, 3), 0.75f);
    EXPECT_FALSE(none);
}
