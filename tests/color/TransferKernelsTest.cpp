#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "color/ColorProfiles.h"
#include "color/ColorTransform.h"
#include "color/DecodedSampleTransform.h"
#include "color/TransferKernels.h"
#include "common/TestUtil.h"

using namespace vusk;

namespace {

const float kNan = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

double exactDecode(double x) {
    x = std::clamp(std::isnan(x) ? 0.0 : x, 0.0, 1.0);
    return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
}

double exactEncode(double y) {
    y = std::clamp(std::isnan(y) ? 0.0 : y, 0.0, 1.0);
    return y <= 0.0031308 ? 12.92 * y : 1.055 * std::pow(y, 1.0 / 2.4) - 0.055;
}

std::vector<PixelRGB<float>> randomPixels(std::size_t n, float lo, float hi, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(lo, hi);
    std::vector<PixelRGB<float>> p(n);
    for (auto& px : p) px = {d(rng), d(rng), d(rng)};
    return p;
}

// Random values with the special ones mixed in: out of range, NaN, infinite.
std::vector<PixelRGB<float>> awkwardPixels(std::size_t n) {
    std::vector<PixelRGB<float>> p = randomPixels(n, -0.2f, 1.2f, 29);
    const float special[] = {kNan, kInf, -kInf, 0.0f, 1.0f, 0.04045f, 0.0031308f, -0.0f};
    for (std::size_t i = 0; i < n; i += 7) p[i].g = special[(i / 7) % 8];
    return p;
}

struct Profile {
    const void* data = nullptr;
    std::size_t size = 0;
    explicit Profile(ImageDataColorProfileType t) { size = getEmbeddedColorProfile(data, t); }
    Profile(const void* d, std::size_t s) : data(d), size(s) {}
};

}  // namespace

TEST(TransferKernelsTest, PowerCurvesAgreeWithTheExactFormulas) {
    // The exact curves are evaluated in double; the powers stay within 3e-7.
    const float knees[] = {0.04045f, 0.0031308f};
    std::vector<float> xs = {0.0f, -0.0f, 1.0f, 0.5f, 1e-7f, 0.999999f, -0.5f, 1.5f, 7.0f, kNan, kInf, -kInf};
    for (float k : knees) xs.insert(xs.end(), {k, std::nextafter(k, 0.0f), std::nextafter(k, 1.0f)});
    for (int i = 0; i <= 100000; ++i) xs.push_back(static_cast<float>(i) / 100000.0f);
    for (float x : xs) {
        EXPECT_NEAR(decodeSrgbPower(x), exactDecode(x), 3e-7) << "decode " << x;
        EXPECT_NEAR(encodeSrgbPower(x), exactEncode(x), 3e-7) << "encode " << x;
    }
    // The ends are exact: black stays black and white stays white.
    const struct Case {
        float in, decoded, encoded;
    } ends[] = {{0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}, {-1.0f, 0.0f, 0.0f}, {2.0f, 1.0f, 1.0f}, {kNan, 0.0f, 0.0f}};
    for (const Case& c : ends) {
        EXPECT_EQ(decodeSrgbPower(c.in), c.decoded) << c.in;
        EXPECT_EQ(encodeSrgbPower(c.in), c.encoded) << c.in;
    }
}

TEST(TransferKernelsTest, PowerPixelRoutineAgreesWithTheExactOne) {
    std::vector<PixelRGB<float>> in = awkwardPixels(50000);
    in.insert(in.end(), {{0, 0, 0}, {1, 1, 1}, {1, 0, 0}, {0.04045f, 0.5f, 1}, {3, 2, 1.5f}, {kNan, kNan, kNan}});
    float worst = 0;
    for (const auto& p : in) {
        const PixelRGB<float> got = tolvaRgbToSrgbPowerPixel(p), want = tolvaRgbToSrgbPixel(p);
        worst = std::max({worst, std::fabs(got.r - want.r), std::fabs(got.g - want.g), std::fabs(got.b - want.b)});
        for (float v : {got.r, got.g, got.b}) {
            EXPECT_GE(v, 0.0f);
            EXPECT_LE(v, 1.0f);
        }
    }
    // The curves' 2e-7, through the matrix and the steep foot of the encoding.
    EXPECT_LT(worst, 4e-6f);
    EXPECT_EQ(tolvaRgbToSrgbPowerPixel({1, 0, 0}), PixelRGB<float>(1, 0, 0));
    EXPECT_EQ(tolvaRgbToSrgbPowerPixel({0, 0, 0}), PixelRGB<float>(0, 0, 0));
}

TEST(TransferKernelsTest, EightBitOutputStaysWithinOneLevelOfTheExactRoutine) {
    // Blocks of 16 pixels go through the kernels; compare whole blocks only.
    const std::vector<PixelRGB<float>> in = awkwardPixels(16 * 4096);
    std::vector<PixelRGB<unsigned char>> out(in.size());
    ASSERT_TRUE(colorTransformIpp(in.data(), out.data(), TOLVA_RGB, SRGB, IMAGE_DATA_TYPE_RGB,
                                  {static_cast<int>(in.size()), 1}));
    int differing = 0;
    for (std::size_t i = 0; i < in.size(); ++i) {
        const PixelRGB<float> e = tolvaRgbToSrgbPixel(in[i]);
        auto level = [](float v) { return static_cast<int>(std::nearbyint(v * 255.0f)); };
        const int want[3] = {level(e.r), level(e.g), level(e.b)};
        const int got[3] = {out[i].r, out[i].g, out[i].b};
        for (int c = 0; c < 3; ++c) {
            EXPECT_LE(std::abs(got[c] - want[c]), 1) << i;
            differing += got[c] != want[c];
        }
    }
    // Only values within 1e-6 of a rounding boundary may land on the other side.
    EXPECT_LT(differing, 20);
}

// The index of the first element whose bytes differ (NaN included), or the size.
template <typename T>
std::size_t firstDifference(const std::vector<T>& a, const std::vector<T>& b) {
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::memcmp(&a[i], &b[i], sizeof(T)) != 0) return i;
    return a.size();
}

TEST(TransferKernelsTest, VectorKernelsGiveThePortableBits) {
    if (!kernels::hasAvx2()) GTEST_SKIP() << "this processor has no AVX2 and FMA: only the portable kernels run";
    // 8k + 5 pixels: whole groups of eight and a remainder.
    const std::vector<PixelRGB<float>> in = awkwardPixels(8 * 500 + 5);
    const std::size_t n = in.size();
    std::vector<PixelRGB<float>> fv(n), fp(n), bv2(n), bp2(n);
    std::vector<PixelRGB<unsigned char>> bv(n), bp(n);
    std::vector<PixelRGB<unsigned short>> sv(n), sp(n);
    kernels::tolvaToSrgbAvx2(in.data(), fv.data(), n);
    kernels::tolvaToSrgbPortable(in.data(), fp.data(), n);
    kernels::srgbToTolvaAvx2(in.data(), bv2.data(), n);
    kernels::srgbToTolvaPortable(in.data(), bp2.data(), n);
    kernels::tolvaToSrgbAvx2(in.data(), bv.data(), n);
    kernels::tolvaToSrgbPortable(in.data(), bp.data(), n);
    kernels::tolvaToSrgbAvx2(in.data(), sv.data(), n);
    kernels::tolvaToSrgbPortable(in.data(), sp.data(), n);
    // A pixel's bits must not depend on whether it sits in a group of eight
    // or in the remainder: that is where an image's split among threads falls.
    EXPECT_EQ(firstDifference(fv, fp), n) << "TolvaRGB to sRGB, floats";
    EXPECT_EQ(firstDifference(bv2, bp2), n) << "sRGB to TolvaRGB";
    EXPECT_EQ(firstDifference(bv, bp), n) << "TolvaRGB to sRGB, 8 bits";
    EXPECT_EQ(firstDifference(sv, sp), n) << "TolvaRGB to sRGB, 16 bits";

    // In place, as the float conversion allows.
    std::vector<PixelRGB<float>> inPlace = in;
    kernels::tolvaToSrgbAvx2(inPlace.data(), inPlace.data(), n);
    EXPECT_EQ(inPlace, fv);

    // The decoded-sample kernel on every sample value in every channel, on
    // tables and with the sRGB encoding in closed form.
    const Profile adobe(ADOBE_RGB_1998), tolva(TOLVA_RGB), srgb(SRGB);
    for (const Profile* target : {&tolva, &srgb}) {
        const DecodedSampleTransform transform(adobe.data, adobe.size, target->data, target->size, IMAGE_DATA_TYPE_RGB);
        ASSERT_TRUE(transform.usesTables());
        std::vector<std::uint16_t> samples(3 * 65536 + 3 * 5);
        for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::uint16_t>((i * 40503u) & 0xffff);
        const std::size_t pixels = samples.size() / 3;
        std::vector<float> dv(samples.size());
        transform.convert(samples.data(), dv.data(), pixels);  // the dispatched, vector form here
        std::vector<float> probe(3);
        int differing = 0;
        for (std::size_t i = 0; i < pixels; ++i) {
            // One pixel at a time always takes the portable remainder.
            transform.convert(samples.data() + 3 * i, probe.data(), 1);
            differing += std::memcmp(&dv[3 * i], probe.data(), 3 * sizeof(float)) != 0;
        }
        EXPECT_EQ(differing, 0);
    }
}

TEST(TransferKernelsTest, DecodedSamplesOnTablesGiveLittleCmsAnswers) {
    // A small image of 16-bit samples: a cube of levels and random values.
    std::vector<std::uint16_t> samples;
    for (int r = 0; r <= 16; ++r)
        for (int g = 0; g <= 16; ++g)
            for (int b = 0; b <= 16; ++b)
                samples.insert(samples.end(), {static_cast<std::uint16_t>(std::min(65535, r * 4096)),
                                               static_cast<std::uint16_t>(std::min(65535, g * 4096)),
                                               static_cast<std::uint16_t>(std::min(65535, b * 4096))});
    std::mt19937 rng(31);
    for (int i = 0; i < 3 * 2000; ++i) samples.push_back(static_cast<std::uint16_t>(rng() & 0xffff));
    const std::size_t n = samples.size() / 3;
    std::vector<float> asFloat(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) asFloat[i] = samples[i] / 65535.0f;

    // Little CMS's own version 4 sRGB profile has parametric curves.
    cmsHPROFILE v4 = cmsCreate_sRGBProfile();
    cmsUInt32Number v4Size = 0;
    ASSERT_TRUE(cmsSaveProfileToMem(v4, nullptr, &v4Size));
    std::vector<unsigned char> v4Bytes(v4Size);
    ASSERT_TRUE(cmsSaveProfileToMem(v4, v4Bytes.data(), &v4Size));
    cmsCloseProfile(v4);

    const Profile tolva(TOLVA_RGB);
    const struct Case {
        const char* what;
        Profile in;
    } cases[] = {{"sRGB", Profile(SRGB)},
                 {"linear sRGB", Profile(LINEAR_SRGB)},
                 {"Adobe RGB", Profile(ADOBE_RGB_1998)},
                 {"ProPhoto", Profile(PROPHOTO_RGB)},
                 {"DCI-P3", Profile(DCI_P3)},
                 {"version 4 sRGB", Profile(v4Bytes.data(), v4Bytes.size())}};
    for (const Case& c : cases) {
        const DecodedSampleTransform transform(c.in.data, c.in.size, tolva.data, tolva.size, IMAGE_DATA_TYPE_RGB);
        EXPECT_TRUE(transform.usesTables()) << c.what;
        std::vector<float> got(samples.size()), viaFloat(samples.size());
        transform.convert(samples.data(), got.data(), n);

        void* reference = createCmsTransform(c.in.data, c.in.size, CMS_TRANSFORM_32F, tolva.data, tolva.size,
                                             CMS_TRANSFORM_32F, IMAGE_DATA_TYPE_RGB);
        ASSERT_NE(reference, nullptr);
        cmsDoTransform(reference, asFloat.data(), viaFloat.data(), static_cast<cmsUInt32Number>(n));
        cmsDeleteTransform(reference);
        // The 16-bit Little CMS transform, the answer the reader gave before the tables.
        void* sixteen = createCmsTransform(c.in.data, c.in.size, CMS_TRANSFORM_16U, tolva.data, tolva.size,
                                           CMS_TRANSFORM_16U, IMAGE_DATA_TYPE_RGB);
        ASSERT_NE(sixteen, nullptr);
        std::vector<std::uint16_t> via16(samples.size());
        cmsDoTransform(sixteen, samples.data(), via16.data(), static_cast<cmsUInt32Number>(n));
        cmsDeleteTransform(sixteen);

        float worstFloat = 0, worst16 = 0;
        for (std::size_t i = 0; i < got.size(); ++i) {
            worstFloat = std::max(worstFloat, std::fabs(got[i] - std::clamp(viaFloat[i], 0.0f, 1.0f)));
            worst16 = std::max(worst16, std::fabs(got[i] - via16[i] / 65535.0f));
        }
        // Little CMS reads sampled curves in 16 bits, which shows most in the
        // darkest shadows; its 16-bit transform interpolates a coarse grid.
        EXPECT_LT(worstFloat, 3e-4f) << c.what;
        EXPECT_LT(worst16, 1.0f / 255.0f) << c.what;
    }
}

TEST(TransferKernelsTest, OnlyAnSrgbOutputCurveIsEncodedInClosedForm) {
    // Into the working space (sRGB's curve) the closed form serves; into
    // ProPhoto (gamma 1.8) or linear sRGB it would be far off, so the
    // inverted tables must: both agree with Little CMS's float answer.
    const Profile srgb(SRGB);
    std::vector<std::uint16_t> samples;
    for (int v = 0; v <= 65535; v += 771) samples.insert(samples.end(), {static_cast<std::uint16_t>(v), 1000, 60000});
    const std::size_t n = samples.size() / 3;
    std::vector<float> asFloat(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) asFloat[i] = samples[i] / 65535.0f;
    for (ImageDataColorProfileType target : {TOLVA_RGB, PROPHOTO_RGB, LINEAR_SRGB}) {
        const Profile out(target);
        const DecodedSampleTransform transform(srgb.data, srgb.size, out.data, out.size, IMAGE_DATA_TYPE_RGB);
        ASSERT_TRUE(transform.usesTables()) << target;
        std::vector<float> got(samples.size()), want(samples.size());
        transform.convert(samples.data(), got.data(), n);
        void* reference = createCmsTransform(srgb.data, srgb.size, CMS_TRANSFORM_32F, out.data, out.size,
                                             CMS_TRANSFORM_32F, IMAGE_DATA_TYPE_RGB);
        ASSERT_NE(reference, nullptr);
        cmsDoTransform(reference, asFloat.data(), want.data(), static_cast<cmsUInt32Number>(n));
        cmsDeleteTransform(reference);
        for (std::size_t i = 0; i < got.size(); ++i)
            ASSERT_NEAR(got[i], std::clamp(want[i], 0.0f, 1.0f), 3e-4f) << target << " at " << i;
    }
}

TEST(TransferKernelsTest, CarriedProfilesTakeTheRoadTheProbeCheckGives) {
    // Between two carried profiles the check is not run; the road must be the
    // one it would choose, also for a copy of the bytes at another address.
    const ImageDataColorProfileType types[] = {SRGB,           LINEAR_SRGB, TOLVA_RGB, PROPHOTO_RGB,
                                               ADOBE_RGB_1998, XYZ_D65,     DCI_P3};
    for (ImageDataColorProfileType a : types)
        for (ImageDataColorProfileType b : types) {
            const Profile in(a), out(b);
            const std::vector<unsigned char> copy(static_cast<const unsigned char*>(in.data),
                                                  static_cast<const unsigned char*>(in.data) + in.size);
            const bool checked = DecodedSampleTransform::tablesPassProbeCheck(in.data, in.size, out.data, out.size);
            const std::string what = std::to_string(a) + " -> " + std::to_string(b);
            EXPECT_EQ(DecodedSampleTransform(in.data, in.size, out.data, out.size, IMAGE_DATA_TYPE_RGB).usesTables(),
                      checked)
                << what;
            EXPECT_EQ(
                DecodedSampleTransform(copy.data(), copy.size(), out.data, out.size, IMAGE_DATA_TYPE_RGB).usesTables(),
                checked)
                << what << " (copied)";
        }
}

TEST(TransferKernelsTest, OtherLayoutsAndProfilesGoThroughLittleCms) {
    const Profile srgb(SRGB), tolva(TOLVA_RGB);
    std::vector<std::uint16_t> samples;
    std::mt19937 rng(37);
    for (int i = 0; i < 3 * 3000; ++i) samples.push_back(static_cast<std::uint16_t>(rng() & 0xffff));
    const std::size_t n = samples.size() / 3;

    const DecodedSampleTransform bgr(srgb.data, srgb.size, tolva.data, tolva.size, IMAGE_DATA_TYPE_BGR);
    ASSERT_TRUE(bgr.valid());
    EXPECT_FALSE(bgr.usesTables());
    std::vector<float> got(samples.size());
    bgr.convert(samples.data(), got.data(), n);
    void* sixteen = createCmsTransform(srgb.data, srgb.size, CMS_TRANSFORM_16U, tolva.data, tolva.size,
                                       CMS_TRANSFORM_16U, IMAGE_DATA_TYPE_BGR);
    ASSERT_NE(sixteen, nullptr);
    std::vector<std::uint16_t> want(samples.size());
    cmsDoTransform(sixteen, samples.data(), want.data(), static_cast<cmsUInt32Number>(n));
    cmsDeleteTransform(sixteen);
    for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], want[i] * 1.5259022e-5f) << i;

    // A profile Little CMS cannot open leaves the transform invalid, with its message.
    const char junk[200] = "not a profile";
    bool valid = true;
    const std::string err = test::captureStderr([&] {
        const DecodedSampleTransform broken(junk, sizeof junk, tolva.data, tolva.size, IMAGE_DATA_TYPE_RGB);
        valid = broken.valid();
    });
    EXPECT_FALSE(valid);
    EXPECT_NE(err.find(" Can't create transform!\n"), std::string::npos) << err;
}
