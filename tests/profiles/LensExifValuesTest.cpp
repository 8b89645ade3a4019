/*
 * Checks which lens values are taken from Exif tags and which incoming values survive. Each test
 * fills an Exiv2::ExifData through setValue or loads one from a real file, then runs
 * readLensInfoFromExif by way of LensValues::read and looks at the fields it left. The crop factor
 * from getCameraCropFactor links to the same path, as it turns a focal length into its 35 mm
 * equivalent when none is given.
 */
#include <gtest/gtest.h>

#include <exiv2/exiv2.hpp>

#include "common/TestUtil.h"
#include "io/ExifReader.h"
#include "profiles/LensExifValues.h"

namespace vusk {
namespace {

// Starting values double as markers: a field that still holds its default after read was not
// written. The outputs are in-out, so a test can preset a field to see whether it is kept or
// replaced.
struct LensValues {
    std::string lensName = "unchanged";
    float focalLen = -1.0f;
    float focalLen35mm = -1.0f;
    float focusDist = 0.0f;
    float fNumber = -1.0f;
    std::uint32_t lensId = 0xFFFFFFFFu;

    bool read(const Exiv2::ExifData* exif, const std::string& maker = "Canon", const std::string& model = "EOS 6D") {
        return readLensInfoFromExif(exif, maker, model, &lensName, &focalLen, &focalLen35mm, &focusDist, &fNumber,
                                    &lensId);
    }
};

// Parses the text as the given Exif type, so "88/10" as an unsigned rational is 8.8 and "1 50 36
// 24" as unsigned shorts is four values.
void setValue(Exiv2::ExifData& exif, const std::string& key, Exiv2::TypeId type, const std::string& text) {
    auto value = Exiv2::Value::create(type);
    value->read(text);
    exif.add(Exiv2::ExifKey(key), value.get());
}

TEST(LensExifValues, CropFactorsComeFromTheFirstRowOfTheTable) {
    struct Case {
        std::string maker, model;
        float factor;
    };
    const Case cases[] = {
        {"Canon", "PowerShot G7 X", 2.7f},
        {"Canon", "EOS 5D Mark III", 1.0f},  // the table writes "Canon EOS-5D Mark III"
        {"CANON", "powershot s100", 6.44f},
        {"Canon", "PowerShot S300", 6.44f},
        {"Canon", "PowerShot G1 X Mark II", 1.85f},
        {"Nikon", "D70", 1.0f},
        {"Canon", "", 1.0f},
    };
    // Case in maker and model does not matter, and a camera that matches no row gets a factor of
    // 1.0.
    for (const auto& c : cases) EXPECT_FLOAT_EQ(getCameraCropFactor(c.maker, c.model), c.factor) << c.model;

    Exiv2::ExifData exif;
    setValue(exif, "Exif.Photo.FocalLength", Exiv2::unsignedRational, "88/10");
    LensValues g7x;
    ASSERT_TRUE(g7x.read(&exif, "Canon", "PowerShot G7 X"));
    // 8.8 mm times the crop factor 2.7 is 23.76 mm; the Nikon below has factor 1.0 and keeps 8.8
    // mm.
    EXPECT_FLOAT_EQ(g7x.focalLen35mm, 23.76f);
    LensValues nikon;
    nikon.read(&exif, "Nikon", "D70");
    EXPECT_FLOAT_EQ(nikon.focalLen35mm, 8.8f);
    LensValues given;
    given.focalLen35mm = 50.0f;
    given.read(&exif, "Canon", "PowerShot G7 X");
    EXPECT_EQ(given.focalLen35mm, 50.0f) << "a 35 mm focal length already there stays";
}

// The Nikon bytes follow 0.01 * 10^(byte / 40) metres: 80 gives 1 m, 160 gives 100 m and 240 gives
// 10000 m, which is also the ceiling for 250. A stored zero is an answer of its own and replaces
// an incoming 3 with 0, while a missing tag leaves the incoming 1.5 alone.
TEST(LensExifValues, FocusDistances) {
    struct Case {
        const char* key;
        Exiv2::TypeId type;
        const char* value;
        float incoming, expected;
    };
    const Case cases[] = {
        {"Exif.NikonLd2.FocusDistance", Exiv2::unsignedByte, "80", 0, 1.0f},
        {"Exif.NikonLd3.FocusDistance", Exiv2::unsignedByte, "160", 0, 100.0f},
        {"Exif.NikonLd3.FocusDistance", Exiv2::unsignedByte, "240", 0, 10000.0f},
        {"Exif.NikonLd3.FocusDistance", Exiv2::unsignedByte, "250", 0, 10000.0f},
        {"Exif.NikonLd3.FocusDistance", Exiv2::unsignedByte, "0", 3, 0.0f},
        {"Exif.Photo.SubjectDistance", Exiv2::unsignedRational, "5/2", 0, 2.5f},
        {"Exif.Photo.SubjectDistance", Exiv2::unsignedRational, "0/1", 3, 0.0f},
        {nullptr, Exiv2::unsignedByte, nullptr, 0, 0.0f},
        {nullptr, Exiv2::unsignedByte, nullptr, 1.5f, 1.5f},
    };
    for (const auto& c : cases) {
        Exiv2::ExifData exif;
        if (c.key) setValue(exif, c.key, c.type, c.value);
        LensValues v;
        v.focusDist = c.incoming;
        // Reading succeeds even when the Exif data holds no tags at all; only a null pointer makes
        // it return false, as NoExifChangesNothing shows.
        ASSERT_TRUE(v.read(&exif));
        EXPECT_FLOAT_EQ(v.focusDist, c.expected) << (c.key ? c.key : "no tag") << " " << (c.value ? c.value : "");
    }
}

TEST(LensExifValues, LensFocalLengthAndFNumber) {
    Exiv2::ExifData exif;
    setValue(exif, "Exif.Canon.FocalLength", Exiv2::unsignedShort, "1 50 36 24");
    setValue(exif, "Exif.Photo.LensModel", Exiv2::asciiString, "EF50mm f/1.8 STM");
    setValue(exif, "Exif.Photo.FNumber", Exiv2::unsignedRational, "28/10");
    LensValues v;
    // Preset to a value that differs from the 50 in the Canon record, so taking that record would
    // be noticed.
    v.focalLen = 12.0f;
    ASSERT_TRUE(v.read(&exif));
    EXPECT_EQ(v.focalLen, 12.0f) << "the maker's focal-length record is not taken";
    EXPECT_EQ(v.lensName, "EF50mm f/1.8 STM");
    EXPECT_EQ(v.lensId, 0xFFFFFFFFu) << "a lens named in text sets no number";
    EXPECT_FLOAT_EQ(v.fNumber, 2.8f);

    Exiv2::ExifData numbered;
    setValue(numbered, "Exif.CanonCs.LensType", Exiv2::unsignedShort, "61");
    setValue(numbered, "Exif.Photo.FocalLength", Exiv2::unsignedRational, "50/1");
    LensValues n;
    ASSERT_TRUE(n.read(&numbered));
    EXPECT_EQ(n.lensId, 61u);
    // The name set from a numeric lens type depends on Exiv2's lens tables, so the check asks only
    // that some name was written.
    EXPECT_NE(n.lensName, "unchanged");
    EXPECT_EQ(n.focalLen, 50.0f);
}

TEST(LensExifValues, NoExifChangesNothing) {
    LensValues v;
    EXPECT_FALSE(v.read(nullptr));
    EXPECT_EQ(v.lensName, "unchanged");
    EXPECT_EQ(v.focalLen35mm, -1.0f);
    EXPECT_EQ(v.focusDist, 0.0f);
}

TEST(LensExifValues, RealFiles) {
    VUSK_REQUIRE_TESTDATA(nef, "raw-metadata-only/exiftool_Nikon.nef");
    const auto exif = getExif(nef.string());
    ASSERT_TRUE(exif);
    LensValues v;
    ASSERT_TRUE(v.read(exif.get(), "Nikon", "D70"));
    // By the formula of the FocusDistances cases, byte 95 gives 0.01 * 10^(95 / 40) = 2.371 m. Its
    // neighbours give 2.239 and 2.512, so the tolerance admits a single byte value.
    EXPECT_NEAR(v.focusDist, 2.37f, 0.005f);
    EXPECT_GT(v.focalLen, 0.0f);
    // Exact equality holds because the crop factor for this maker and model is 1.0.
    EXPECT_EQ(v.focalLen35mm, v.focalLen * 1.0f);

    VUSK_REQUIRE_TESTDATA(dng, "raw/canon_eos_6d.dng");
    const auto dngExif = getExif(dng.string());
    ASSERT_TRUE(dngExif);
    LensValues d;
    ASSERT_TRUE(d.read(dngExif.get(), "Canon", "EOS 6D"));
    EXPECT_NE(d.lensName, "unchanged");
    EXPECT_GT(d.focalLen, 0.0f);
    EXPECT_GT(d.fNumber, 0.0f);
}

}  // namespace
}  // namespace vusk
