/*
 * Checks the carried ICC profiles by opening them from memory with Little CMS and comparing
 * headers, tags and curves with a table of expected values. The table drives the main test, which
 * fetches each profile by file name and by type and then reads it back through a handle that
 * closes itself. Further tests compare raw curve bytes between profiles, read the extra tags of
 * the D65 profile and probe failing lookups. The last one converts the same colours through
 * carried and published profiles into one common space and compares the results.
 */
#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "color/ColorProfiles.h"
#include "color/ColorTransform.h"
#include "common/TestUtil.h"

using namespace vusk;

namespace {

// One row per profile type, with values as the tags store them. The colorants are adapted to D50
// while white is the separate media white point tag, so the two need not agree: the sRGB colorants
// add up to X = 0.436066 + 0.385147 + 0.143066 = 0.964279, the D50 white, but its white point tag
// says 0.950455.
struct Expected {
    ImageDataColorProfileType type;
    const char* file;
    const char* description;
    double version;
    cmsCIEXYZ white, red, green, blue;
    // The fractional exponents are multiples of 1/256, for example 563/256 = 2.199219 and 460/256
    // = 1.796875.
    double gamma;  // 0: the sRGB table curve
};

// clang-format off
const Expected kExpected[] = {
    {SRGB, "sRGB.icc", "sRGB IEC61966-2.1", 2.1, {0.950455, 1, 1.08905}, {0.436066, 0.222488, 0.013916},
     {0.385147, 0.716873, 0.097076}, {0.143066, 0.060608, 0.714096}, 0},
    {LINEAR_SRGB, "sRGB-linear.icc", "sRGB built-in", 2.3, {0.95015, 1, 1.088257}, {0.435852, 0.222382, 0.013916},
     {0.38533, 0.717041, 0.097137}, {0.143021, 0.060593, 0.713837}, 1.0},
    {TOLVA_RGB, "TolvaRGB.icc", "TolvaRGB", 2.3, {0.963959, 1, 0.824142}, {0.797516, 0.287994, 0.000015},
     {0.135254, 0.711884, -0.000031}, {0.031433, 0.000122, 0.824936}, 0},
    {PROPHOTO_RGB, "ProPhoto.icc", "ProPhoto RGB", 2.3, {0.963959, 1, 0.824142}, {0.797516, 0.287994, 0.000015},
     {0.135254, 0.711884, -0.000031}, {0.031433, 0.000122, 0.824936}, 1.796875},
    {ADOBE_RGB_1998, "AdobeRGB1998.icc", "Adobe RGB (1998)", 2.1, {0.950455, 1, 1.08905},
     {0.609741, 0.311111, 0.01947}, {0.205276, 0.625671, 0.060867}, {0.149185, 0.063217, 0.744568}, 2.199219},
    {XYZ_D65, "D65_XYZ.icc", "D65 XYZ profile", 2.4, {0.964203, 1, 0.824905}, {1.047913, 0.029602, -0.009247},
     {0.022934, 0.990463, 0.01506}, {-0.050201, -0.017075, 0.751785}, 1.0},
    {DCI_P3, "DCI-P3.icc", "DCI-P3", 2.1, {0.997009, 1, 0.997009}, {0.559998, 0.263916, -0.00061},
     {0.251404, 0.672134, 0.042404}, {0.152802, 0.06395, 0.783096}, 2.601562},
};
// clang-format on

// The s15Fixed16 encoding keeps about five decimals.
constexpr double kTagTolerance = 2e-5;

// The pointer from cmsReadTag belongs to the profile, so it is not freed here and h must stay
// open. The ASSERT leaves only this helper when a tag is missing; the calling test goes on.
// kTagTolerance lets a value be off by one s15Fixed16 step (1/65536, about 1.53e-5) but not by
// two.
void expectXYZ(cmsHPROFILE h, cmsTagSignature sig, const cmsCIEXYZ& want, const std::string& what) {
    const auto* got = static_cast<const cmsCIEXYZ*>(cmsReadTag(h, sig));
    ASSERT_NE(got, nullptr) << what;
    EXPECT_NEAR(got->X, want.X, kTagTolerance) << what;
    EXPECT_NEAR(got->Y, want.Y, kTagTolerance) << what;
    EXPECT_NEAR(got->Z, want.Z, kTagTolerance) << what;
}

// Owns the Little CMS handle for the length of a scope. The destructor closes h, so an instance
// must not be copied, and pointers read from its tags end with it.
struct ProfileHandle {
    cmsHPROFILE h;
    explicit ProfileHandle(ImageDataColorProfileType type) {
        const void* data = nullptr;
        const std::size_t size = getEmbeddedColorProfile(data, type);
        // A refused type leaves data null and so h null, which is why the tests assert on h before
        // using it.
        h = data ? cmsOpenProfileFromMem(data, static_cast<cmsUInt32Number>(size)) : nullptr;
    }
    ~ProfileHandle() {
        if (h) cmsCloseProfile(h);
    }
};

// Asks for the size with a null buffer first, then fetches the bytes. A missing tag has size 0 and
// gives an empty vector, so a caller comparing two results should also check that they are not
// empty.
std::vector<unsigned char> rawTag(cmsHPROFILE h, cmsTagSignature sig) {
    const cmsUInt32Number n = cmsReadRawTag(h, sig, nullptr, 0);
    std::vector<unsigned char> bytes(n);
    if (n) cmsReadRawTag(h, sig, bytes.data(), n);
    return bytes;
}

std::vector<unsigned char> readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

TEST(ColorProfilesTest, CarriedProfilesReadBackWithTheirTags) {
    for (const Expected& e : kExpected) {
        SCOPED_TRACE(e.file);
        std::size_t size = 0;
        const void* bytes = findEmbeddedFile(e.file, &size);
        ASSERT_NE(bytes, nullptr);
        EXPECT_GT(size, 128u);
        const void* viaType = nullptr;
        // Both lookups must lead to the same stored bytes, not merely to equal copies.
        EXPECT_EQ(getEmbeddedColorProfile(viaType, e.type), size);
        EXPECT_EQ(viaType, bytes);
        EXPECT_STREQ(embeddedColorProfileName(e.type), e.file);

        ProfileHandle p(e.type);
        ASSERT_NE(p.h, nullptr);
        EXPECT_EQ(cmsGetDeviceClass(p.h), cmsSigDisplayClass);
        EXPECT_EQ(cmsGetColorSpace(p.h), cmsSigRgbData);
        EXPECT_EQ(cmsGetPCS(p.h), cmsSigXYZData);
        EXPECT_NEAR(cmsGetProfileVersion(p.h), e.version, 1e-6);
        EXPECT_TRUE(cmsIsMatrixShaper(p.h));
        // A fixed creation date, not the clock's: every file that carries the
        // profile is the same from run to run.
        struct tm created {};
        ASSERT_TRUE(cmsGetHeaderCreationDateTime(p.h, &created));
        // tm_year counts from 1900 and tm_mon from 0, so these checks together mean 1 January
        // 2000, 00:00:00.
        EXPECT_EQ(created.tm_year + 1900, 2000);
        EXPECT_EQ(created.tm_mon, 0);
        EXPECT_EQ(created.tm_mday, 1);
        EXPECT_EQ(created.tm_hour * 3600 + created.tm_min * 60 + created.tm_sec, 0);
        cmsUInt8Number id[16] = {};
        cmsGetHeaderProfileID(p.h, id);
        EXPECT_TRUE(std::all_of(std::begin(id), std::end(id), [](cmsUInt8Number b) { return b == 0; }));
        char desc[128] = {};
        cmsGetProfileInfoASCII(p.h, cmsInfoDescription, "en", "US", desc, sizeof desc);
        EXPECT_STREQ(desc, e.description);
        expectXYZ(p.h, cmsSigMediaWhitePointTag, e.white, "white point");
        expectXYZ(p.h, cmsSigRedColorantTag, e.red, "red colorant");
        expectXYZ(p.h, cmsSigGreenColorantTag, e.green, "green colorant");
        expectXYZ(p.h, cmsSigBlueColorantTag, e.blue, "blue colorant");

        for (cmsTagSignature trc : {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag}) {
            const auto* curve = static_cast<const cmsToneCurve*>(cmsReadTag(p.h, trc));
            ASSERT_NE(curve, nullptr);
            if (e.gamma > 0) {
                // cmsEstimateGamma returns -1 when the curve strays too far from a pure power, so
                // this also fails for a curve of the wrong shape.
                EXPECT_NEAR(cmsEstimateGamma(curve, 0.01), e.gamma, 1e-3);
            } else {
                EXPECT_EQ(cmsGetToneCurveEstimatedTableEntries(curve), 1024u);
                // One probe for each segment of the sRGB curve: 0.5 lies on the power part, ((0.5
                // + 0.055) / 1.055)^2.4 = 0.214041, and 0.02 lies below 0.04045 on the straight
                // part, 0.02 / 12.92 = 0.00155.
                EXPECT_NEAR(cmsEvalToneCurveFloat(curve, 0.5f), 0.214041f, 1e-4);
                EXPECT_NEAR(cmsEvalToneCurveFloat(curve, 0.02f), 0.02f / 12.92f, 1e-4);
            }
        }
    }
}

TEST(ColorProfilesTest, WorkingSpaceSharesTheSrgbCurveAndCarriesRommPrimaries) {
    ProfileHandle srgb(SRGB), tolva(TOLVA_RGB), prophoto(PROPHOTO_RGB);
    ASSERT_TRUE(srgb.h && tolva.h && prophoto.h);
    const auto curve = rawTag(srgb.h, cmsSigRedTRCTag);
    // 1024 entries of two bytes make 2048, and the tag's own header comes on top. The check also
    // keeps the comparison below from passing on two empty vectors.
    EXPECT_GT(curve.size(), 2048u);
    EXPECT_EQ(rawTag(tolva.h, cmsSigRedTRCTag), curve);
    for (cmsHPROFILE h : {tolva.h, prophoto.h}) {
        const auto* chrm = static_cast<const cmsCIExyYTRIPLE*>(cmsReadTag(h, cmsSigChromaticityTag));
        ASSERT_NE(chrm, nullptr);
        EXPECT_NEAR(chrm->Red.x, 0.7347, 1e-4);
        EXPECT_NEAR(chrm->Red.y, 0.2653, 1e-4);
        EXPECT_NEAR(chrm->Green.x, 0.1596, 1e-4);
        EXPECT_NEAR(chrm->Green.y, 0.8404, 1e-4);
        EXPECT_NEAR(chrm->Blue.x, 0.0366, 1e-4);
        EXPECT_NEAR(chrm->Blue.y, 0.0001, 1e-4);
    }
}

TEST(ColorProfilesTest, D65XyzProfileCarriesAdaptationBlackPointAndLuminance) {
    ProfileHandle p(XYZ_D65);
    ASSERT_NE(p.h, nullptr);
    EXPECT_EQ(cmsGetHeaderRenderingIntent(p.h), static_cast<cmsUInt32Number>(INTENT_RELATIVE_COLORIMETRIC));
    const auto* chad = static_cast<const double*>(cmsReadTag(p.h, cmsSigChromaticAdaptationTag));
    ASSERT_NE(chad, nullptr);
    // Row by row, as the tag stores it. Its columns are the colorants of the XYZ_D65 row in
    // kExpected, and it takes the D65 white to D50: for X, 1.047913 * 0.950455 + 0.022934 * 1 -
    // 0.050201 * 1.08905 = 0.9643.
    const double bradford[9] = {1.047913,  0.022934,  -0.050201, 0.029602, 0.990463,
                                -0.017075, -0.009247, 0.01506,   0.751785};
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(chad[i], bradford[i], kTagTolerance) << i;
    expectXYZ(p.h, cmsSigMediaBlackPointTag, {0.012054, 0.012497, 0.010315}, "black point");
    const auto* lumi = static_cast<const cmsCIEXYZ*>(cmsReadTag(p.h, cmsSigLuminanceTag));
    ASSERT_NE(lumi, nullptr);
    EXPECT_NEAR(lumi->Y, 80.0, 1e-3);
}

TEST(ColorProfilesTest, LookupIsExactAndUnknownTypesAreRefused) {
    // Set to 99 before each lookup, so that a 0 afterwards shows the failed lookup wrote it. The
    // first name differs from a carried one only in case.
    std::size_t size = 99;
    EXPECT_EQ(findEmbeddedFile("srgb.icc", &size), nullptr);
    EXPECT_EQ(size, 0u);
    size = 99;
    EXPECT_EQ(findEmbeddedFile("Missing.icc", &size), nullptr);
    EXPECT_EQ(size, 0u);
    size = 99;
    EXPECT_EQ(findEmbeddedFile(nullptr, &size), nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(findEmbeddedFile("sRGB.icc", nullptr), nullptr);

    for (auto type : {MASK_DATA, static_cast<ImageDataColorProfileType>(-1)}) {
        // Starts non-null, as got starts at 1, so the checks below prove that a refusal resets
        // both.
        const void* data = reinterpret_cast<const void*>(&size);
        std::size_t got = 1;
        const std::string err = test::captureStderr([&] { got = getEmbeddedColorProfile(data, type); });
        EXPECT_NE(err.find(" Unsupported colorProfile\n"), std::string::npos) << err;
        EXPECT_EQ(got, 0u);
        EXPECT_EQ(data, nullptr);
    }
}

// The rebuilt profiles must describe the same colours as independent,
// published profiles of those spaces.
TEST(ColorProfilesTest, AgreesWithPublishedProfilesOfTheSameSpaces) {
    VUSK_REQUIRE_TESTDATA(srgbFile, "icc/colord_sRGB.icc");
    VUSK_REQUIRE_TESTDATA(adobeFile, "icc/colord_AdobeRGB1998.icc");
    VUSK_REQUIRE_TESTDATA(prophotoFile, "icc/colord_ProPhotoRGB.icc");
    const struct {
        ImageDataColorProfileType ours;
        std::filesystem::path file;
        float tolerance;
    } cases[] = {{SRGB, srgbFile, 2e-3f}, {ADOBE_RGB_1998, adobeFile, 3e-3f}, {PROPHOTO_RGB, prophotoFile, 3e-3f}};
    std::vector<PixelRGB<float>> colours;
    for (float r : {0.0f, 0.1f, 0.5f, 0.9f})
        for (float g : {0.05f, 0.4f, 1.0f})
            for (float b : {0.0f, 0.3f, 0.8f}) colours.emplace_back(r, g, b);
    const _Size<int> size{static_cast<int>(colours.size()), 1};

    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.filename().string());
        const auto published = readFile(c.file);
        const void* ours = nullptr;
        const std::size_t oursSize = getEmbeddedColorProfile(ours, c.ours);
        // Both into the same third space: the results must match.
        const void* xyz = nullptr;
        // The common target is linear sRGB, so the tolerances apply to linear light. Colours
        // outside its gamut are compared too, since conversions between given profiles do not
        // clamp.
        const std::size_t xyzSize = getEmbeddedColorProfile(xyz, LINEAR_SRGB);
        std::vector<PixelRGB<float>> viaOurs(colours.size()), viaPublished(colours.size());
        ASSERT_TRUE(
            colorTransformIpp(colours.data(), viaOurs.data(), ours, oursSize, xyz, xyzSize, IMAGE_DATA_TYPE_RGB, size));
        ASSERT_TRUE(colorTransformIpp(colours.data(), viaPublished.data(), published.data(), published.size(), xyz,
                                      xyzSize, IMAGE_DATA_TYPE_RGB, size));
        for (std::size_t i = 0; i < colours.size(); ++i) {
            EXPECT_NEAR(viaOurs[i].r, viaPublished[i].r, c.tolerance) << i;
            EXPECT_NEAR(viaOurs[i].g, viaPublished[i].g, c.tolerance) << i;
            EXPECT_NEAR(viaOurs[i].b, viaPublished[i].b, c.tolerance) << i;
        }
    }
}
