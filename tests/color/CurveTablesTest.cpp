// The sRGB curve's tables carried in the library: the same bits a fresh
// computation gives, and used only for a curve that is that curve.
#include <gtest/gtest.h>

#include <lcms2.h>

#include <cstring>
#include <memory>
#include <vector>

#include "color/ColorProfiles.h"
#include "color/CurveTables.h"

namespace vusk {
namespace {

struct ProfileCloser {
    void operator()(void* h) const {
        if (h) cmsCloseProfile(static_cast<cmsHPROFILE>(h));
    }
};
using Profile = std::unique_ptr<void, ProfileCloser>;

// A size of 0 from getEmbeddedColorProfile gives an empty Profile instead of an attempt to open
// null data; redCurve passes that on as a null curve.
Profile libraryProfile(ImageDataColorProfileType type) {
    const void* data = nullptr;
    const std::size_t size = getEmbeddedColorProfile(data, type);
    return Profile(size ? cmsOpenProfileFromMem(data, static_cast<cmsUInt32Number>(size)) : nullptr);
}

// The curve stays owned by the profile it was read from: Little CMS frees it when the profile is
// closed. Keep the Profile alive while the pointer is in use, and do not put the pointer in a
// Curve, which would free it a second time.
const cmsToneCurve* redCurve(const Profile& profile) {
    return profile
               ? static_cast<const cmsToneCurve*>(cmsReadTag(static_cast<cmsHPROFILE>(profile.get()), cmsSigRedTRCTag))
               : nullptr;
}

struct CurveFreer {
    void operator()(cmsToneCurve* c) const { cmsFreeToneCurve(c); }
};
using Curve = std::unique_ptr<cmsToneCurve, CurveFreer>;

TEST(CurveTables, TheCarriedTablesAreAFreshComputationOfTheLibrarysCurve) {
    // Read back from a profile as every conversion reads it.
    const Profile srgb = libraryProfile(SRGB);
    const cmsToneCurve* curve = redCurve(srgb);
    ASSERT_NE(curve, nullptr);
    ASSERT_TRUE(isLibrarySrgbCurve(curve));
    std::vector<float> decode(kCurveSampleValues);
    fillDecodeTable(curve, decode.data());
    // Bits are compared, not values within a tolerance: a difference in the last place of one
    // float fails, and so would 0 against -0.
    EXPECT_EQ(std::memcmp(decode.data(), librarySrgbDecodeTable(), decode.size() * sizeof(float)), 0);
    auto encode = std::make_unique<UniformTable>();
    fillEncodeTable(curve, *encode);
    EXPECT_EQ(std::memcmp(encode->pairs, librarySrgbEncodeTable().pairs, sizeof encode->pairs), 0);
}

TEST(CurveTables, OnlyTheLibrarysOwnSrgbCurveTakesTheCarriedTables) {
    std::vector<cmsUInt16Number> oneOff = srgbCurveEntries();
    // One 16-bit step in one entry, 1/65535 of full scale, must be enough to turn a curve down, so
    // a match on length and end points alone would not do.
    oneOff[512] += 1;
    const Curve changed(
        cmsBuildTabulatedToneCurve16(nullptr, static_cast<cmsUInt32Number>(oneOff.size()), oneOff.data()));
    const std::vector<cmsUInt16Number> own = srgbCurveEntries();
    const std::vector<cmsUInt16Number> shorter(own.begin(), own.begin() + 1023);
    const Curve cut(
        cmsBuildTabulatedToneCurve16(nullptr, static_cast<cmsUInt32Number>(shorter.size()), shorter.data()));
    // The sRGB formula as a parametric curve: the same shape, evaluated otherwise.
    const cmsFloat64Number srgbParameters[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
    // Type 4 is the piecewise form: (a x + b)^g from d upward and c x below it, with the
    // parameters in the order g, a, b, c, d. The straight part ends at x = 0.04045, where y is
    // about 0.00313.
    const Curve parametric(cmsBuildParametricToneCurve(nullptr, 4, srgbParameters));
    // A curve that failed to build would be null, and null is refused too, so without this check
    // the three refusals below could pass for the wrong reason.
    ASSERT_TRUE(changed && cut && parametric);
    const Profile srgb = libraryProfile(SRGB), tolva = libraryProfile(TOLVA_RGB), linear = libraryProfile(LINEAR_SRGB),
                  adobe = libraryProfile(ADOBE_RGB_1998);
    struct Case {
        const char* name;
        const cmsToneCurve* curve;
        bool carried;
    };
    const Case cases[] = {
        {"the sRGB profile's curve", redCurve(srgb), true},
        {"the working profile's curve", redCurve(tolva), true},
        {"linear sRGB (gamma 1)", redCurve(linear), false},
        {"Adobe RGB (gamma 563/256)", redCurve(adobe), false},
        {"one entry off", changed.get(), false},
        {"1023 entries", cut.get(), false},
        {"the parametric sRGB curve", parametric.get(), false},
        {"no curve", nullptr, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isLibrarySrgbCurve(c.curve), c.carried) << c.name;
    }
}

}  // namespace
}  // namespace vusk
