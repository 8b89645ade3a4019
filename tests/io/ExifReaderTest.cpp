/*
 * Checks how camera records are filled from EXIF and XMP tags. The parse tests build tag sets in
 * memory and hand them to parseExifData or parseXmpData, so they touch no files. The read tests
 * write a small JPEG into a temporary directory, add tags to it and go through getMetadata,
 * getExif, encodeExif, printExif and openExivImage. The last test takes real photos from the test
 * data. Absent values matter as much as present ones: the record marks them with a default that
 * depends on the field.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>

#include "common/TestUtil.h"
#include "io/ExifReader.h"
#include "io/MetadataFiles.h"

using namespace vusk;
using test::MetadataEntries;

namespace {

// Default of the float fields that were not found, such as fNumber, isoSpeed and shutterSpeed. It
// does not hold for all fields: exposureBias starts at -999, and the lens range and bitsPerSample
// read 0 when absent.
constexpr float kUnset = -1.0f;

// The JPEG has to be on disk before addMetadata can put tags into it, so the order of the two
// calls matters. With no entries the picture is left as writeSolidJpeg made it.
std::string jpegWith(const test::TempDir& dir, const std::string& name, const MetadataEntries& entries) {
    const std::string path = (dir / name).string();
    test::writeSolidJpeg(path);
    if (!entries.empty()) test::addMetadata(path, entries);
    return path;
}

}  // namespace

// Precedence of the f-number sources: a usable FNumber comes first, then ApertureValue, then the
// unset default. ApertureValue is a base-2 logarithmic value, so it is converted: 3/1 gives
// sqrt(2^3) = 2.828427. Within FNumber the Photo group is preferred to the Image group, as the row
// with 8/1 and 4/1 shows by expecting 8.
TEST(ExifParseTest, FNumberFromFNumberElseFromApertureValue) {
    const struct {
        const char* what;
        MetadataEntries entries;
        float want;
    } cases[] = {
        {"FNumber", {{"Exif.Photo.FNumber", "28/10"}}, 2.8f},
        {"ApertureValue only", {{"Exif.Photo.ApertureValue", "3/1"}}, 2.828427f},
        {"both: FNumber wins", {{"Exif.Photo.FNumber", "56/10"}, {"Exif.Photo.ApertureValue", "3/1"}}, 5.6f},
        {"neither", {{"Exif.Photo.ISOSpeedRatings", "100"}}, kUnset},
        {"Image prefix", {{"Exif.Image.FNumber", "4/1"}}, 4.0f},
        {"Photo before Image", {{"Exif.Image.FNumber", "4/1"}, {"Exif.Photo.FNumber", "8/1"}}, 8.0f},
        // An unknown f-number (0/0) is absent, so the aperture value fills in.
        {"FNumber 0/0", {{"Exif.Photo.FNumber", "0/0"}, {"Exif.Photo.ApertureValue", "3/1"}}, 2.828427f},
        {"ApertureValue 0/0", {{"Exif.Photo.ApertureValue", "5/0"}}, kUnset},
    };
    for (const auto& c : cases) {
        const SarvikExifData r = parseExifData(test::exifOf(c.entries));
        // The converted aperture goes through floating-point powers, so the comparison allows a
        // small error instead of asking for equal bits.
        EXPECT_NEAR(r.fNumber, c.want, 1e-5f) << c.what;
        // The aperture field stays 0 even in the rows that supply ApertureValue; that tag feeds
        // fNumber alone.
        EXPECT_EQ(r.aperture, 0.0f) << c.what;
    }
}

// Gives the tags values that differ from the record's defaults, so a field that was skipped cannot
// pass by accident.
TEST(ExifParseTest, CameraAndExposureFields) {
    // LensSpecification packs four rationals in a fixed order: shortest focal length, longest
    // focal length, then the smallest f-number at each of these ends. Here that is 24, 70, 2.8 and
    // an unknown 0/0.
    const SarvikExifData r = parseExifData(test::exifOf({
        {"Exif.Photo.ISOSpeedRatings", "400"},
        {"Exif.Photo.ExposureTime", "1/250"},
        {"Exif.Photo.FocalLength", "50/1"},
        {"Exif.Photo.FocalLengthIn35mmFilm", "75"},
        {"Exif.Photo.ExposureBiasValue", "-2/3"},
        {"Exif.Photo.LensSpecification", "24/1 70/1 28/10 0/0"},
        {"Exif.Image.BitsPerSample", "16 16 16"},
        {"Exif.Image.Make", "Maker Co"},
        {"Exif.Image.Model", "Cam X"},
    }));
    EXPECT_FLOAT_EQ(r.isoSpeed, 400.0f);
    EXPECT_FLOAT_EQ(r.shutterSpeed, 0.004f);
    EXPECT_FLOAT_EQ(r.focalLen, 50.0f);
    EXPECT_FLOAT_EQ(r.focalLen35mm, 75.0f);
    // The numerator is negative, so the rational has to be read as signed; an unsigned reading
    // would give a huge positive bias.
    EXPECT_FLOAT_EQ(r.exposureBias, -2.0f / 3.0f);
    EXPECT_FLOAT_EQ(r.minFocalLen, 24.0f);
    EXPECT_FLOAT_EQ(r.maxFocalLen, 70.0f);
    EXPECT_FLOAT_EQ(r.minFNumberAtMinFocalLen, 2.8f);
    EXPECT_FLOAT_EQ(r.minFNumberAtMaxFocalLen, 0.0f);  // 0/0: the lens does not say
    // The tag holds one count per channel, 16 16 16, and the record keeps a single number of bits
    // per sample, not the sum of 48.
    EXPECT_EQ(r.bitsPerSample, 16);
    EXPECT_EQ(r.cameraName, "Maker Co");
    EXPECT_FALSE(r.isApple);
    // Without the DNG tag the plain model names the camera.
    EXPECT_EQ(r.cameraModel, "Cam X");
    // Neither FNumber nor ApertureValue is in the set. The 28/10 inside LensSpecification
    // describes the lens, not the shot, and must not leak into fNumber.
    EXPECT_EQ(r.fNumber, kUnset);
    EXPECT_TRUE(r.lensMaker.empty());

    // With both tags present UniqueCameraModel replaces Model, whichever text is longer or more
    // familiar.
    const SarvikExifData dng = parseExifData(
        test::exifOf({{"Exif.Image.Model", "Cam X"}, {"Exif.Image.UniqueCameraModel", "Maker Cam X Pro"}}));
    EXPECT_EQ(dng.cameraModel, "Maker Cam X Pro");
}

// Two rationals have a zero denominator and the other tags are missing. Both situations must end
// in the same defaults, so callers need one test for absence per field.
TEST(ExifParseTest, MissingValuesKeepDefaultsAndLensSpecificationBecomesZero) {
    const SarvikExifData r = parseExifData(test::exifOf({
        {"Exif.Image.Make", "Maker"},
        {"Exif.Photo.ExposureTime", "1/0"},
        {"Exif.Photo.ExposureBiasValue", "1/0"},
    }));
    EXPECT_EQ(r.isoSpeed, kUnset);
    EXPECT_EQ(r.shutterSpeed, kUnset);  // zero denominator: absent, not infinity
    // The bias has its own marker because -1 is an ordinary exposure bias and could not be told
    // from an absent one.
    EXPECT_EQ(r.exposureBias, -999.0f);
    EXPECT_EQ(r.focalLen, kUnset);
    EXPECT_EQ(r.focalLen35mm, kUnset);
    EXPECT_EQ(r.bitsPerSample, 0);
    // Without a LensSpecification the four lens fields are 0, not kUnset. Code that asks whether
    // the lens range is known has to compare with 0.
    EXPECT_EQ(r.minFocalLen, 0.0f);
    EXPECT_EQ(r.maxFocalLen, 0.0f);
    EXPECT_EQ(r.minFNumberAtMinFocalLen, 0.0f);
    EXPECT_EQ(r.minFNumberAtMaxFocalLen, 0.0f);
    EXPECT_TRUE(r.cameraModel.empty());
}

// The make is compared as a whole word without regard to case. A longer text, a text that merely
// contains the word and a shortened one are all rejected, and so is the empty make of a file
// without the tag.
TEST(ExifParseTest, AppleMake) {
    for (const char* make : {"apple", "Apple", "APPLE"}) EXPECT_TRUE(isAppleMake(make)) << make;
    for (const char* make : {"Apple Inc.", "pineapple", "", "appl"}) EXPECT_FALSE(isAppleMake(make)) << make;
    EXPECT_TRUE(parseExifData(test::exifOf({{"Exif.Image.Make", "APPLE"}})).isApple);
}

// The XMP parser has to reach the same record fields from text properties. The lens specification
// is written with bars between its parts: 18/1|55/1|35/10|56/10 becomes 18, 55, 3.5 and 5.6.
TEST(XmpParseTest, ExposureAndLensFields) {
    const SarvikExifData r = parseXmpData(test::xmpOf({
        {"Xmp.exif.ISOSpeedRatings", "200"},
        {"Xmp.exif.ExposureTime", "1/60"},
        {"Xmp.exif.FocalLength", "35/1"},
        {"Xmp.exif.FocalLengthIn35mmFilm", "52"},
        {"Xmp.exif.ExposureBiasValue", "-1/3"},
        {"Xmp.exifEX.LensSpecification", "18/1|55/1|35/10|56/10"},
        {"Xmp.exifEX.LensMake", "Lens Maker"},
        {"Xmp.exifEX.LensModel", "Zoom 18-55"},
    }));
    EXPECT_FLOAT_EQ(r.isoSpeed, 200.0f);
    EXPECT_FLOAT_EQ(r.shutterSpeed, 1.0f / 60.0f);
    EXPECT_FLOAT_EQ(r.focalLen, 35.0f);
    EXPECT_FLOAT_EQ(r.focalLen35mm, 52.0f);
    EXPECT_FLOAT_EQ(r.exposureBias, -1.0f / 3.0f);
    EXPECT_FLOAT_EQ(r.minFocalLen, 18.0f);
    EXPECT_FLOAT_EQ(r.maxFocalLen, 55.0f);
    EXPECT_FLOAT_EQ(r.minFNumberAtMinFocalLen, 3.5f);
    EXPECT_FLOAT_EQ(r.minFNumberAtMaxFocalLen, 5.6f);
    EXPECT_EQ(r.lensMaker, "Lens Maker");
    EXPECT_EQ(r.lensModel, "Zoom 18-55");
    // The lens f-numbers do not stand in for the missing f-number of the shot, just as with EXIF.
    EXPECT_EQ(r.fNumber, kUnset);
}

// XMP follows the EXIF rules for the f-number, with the exifEX namespace as a further source. A
// plain number without a denominator, such as 4, is accepted too.
TEST(XmpParseTest, FNumberRulesAndUnusableValues) {
    EXPECT_NEAR(parseXmpData(test::xmpOf({{"Xmp.exif.FNumber", "28/10"}})).fNumber, 2.8f, 1e-6f);
    EXPECT_NEAR(parseXmpData(test::xmpOf({{"Xmp.exif.ApertureValue", "3/1"}})).fNumber, 2.828427f, 1e-5f);
    EXPECT_NEAR(parseXmpData(test::xmpOf({{"Xmp.exifEX.FNumber", "4"}})).fNumber, 4.0f, 1e-6f);
    EXPECT_NEAR(parseXmpData(test::xmpOf({{"Xmp.exif.FNumber", "0/0"}, {"Xmp.exif.ApertureValue", "3/1"}})).fNumber,
                2.828427f, 1e-5f);

    // Empty text is reported and skipped; the default stays.
    const SarvikExifData empty = parseXmpData(test::xmpOf({{"Xmp.exif.ExposureTime", ""}}));
    EXPECT_EQ(empty.shutterSpeed, kUnset);
    // An empty set is valid input and yields the defaults: 0 for the lens range, kUnset for the
    // speed and empty names.
    const SarvikExifData none = parseXmpData(Exiv2::XmpData());
    EXPECT_EQ(none.minFocalLen, 0.0f);
    EXPECT_EQ(none.isoSpeed, kUnset);
    EXPECT_TRUE(none.lensModel.empty());
}

// The choice between EXIF and XMP is made for the whole record and not field by field. Once EXIF
// is there, XMP does not fill its gaps.
TEST(MetadataReadTest, ExifWinsOverXmpAndXmpFillsFilesWithoutExif) {
    test::TempDir dir;
    const std::string both = jpegWith(dir, "both.jpg",
                                      {{"Exif.Photo.FNumber", "28/10"},
                                       {"Exif.Image.Make", "Maker"},
                                       {"Xmp.exif.FNumber", "8/1"},
                                       {"Xmp.exifEX.LensModel", "Xmp Lens"}});
    const auto m = getMetadata(both);
    ASSERT_TRUE(m);
    EXPECT_NEAR(m->cameraRecord.fNumber, 2.8f, 1e-6f);
    EXPECT_EQ(m->cameraRecord.cameraName, "Maker");
    // EXIF has no lens model here while XMP has one; the field stays empty because the two sources
    // are not mixed.
    EXPECT_TRUE(m->cameraRecord.lensModel.empty());
    ASSERT_TRUE(m->exif);
    // The complete tag set is kept beside the parsed record, so tags that the record has no field
    // for remain reachable.
    EXPECT_NE(m->exif->findKey(Exiv2::ExifKey("Exif.Photo.FNumber")), m->exif->end());
    // getMetadata itself adds no properties; keys such as file_id appear when ImageMagickReader
    // opens the file.
    EXPECT_TRUE(m->properties.empty());
    EXPECT_EQ(m->cameraRecord.fileExtension, "jpg");
    EXPECT_FALSE(m->cameraRecord.isRaw);
    EXPECT_FALSE(m->cameraRecord.isTiff);

    const std::string xmpOnly = jpegWith(dir, "xmp.JPEG",
                                         {{"Xmp.exif.FNumber", "8/1"},
                                          {"Xmp.exif.ISOSpeedRatings", "800"},
                                          {"Xmp.exifEX.LensMake", "Lens Maker"},
                                          {"Xmp.exifEX.LensModel", "Xmp Lens"}});
    const auto x = getMetadata(xmpOnly);
    ASSERT_TRUE(x);
    EXPECT_FLOAT_EQ(x->cameraRecord.fNumber, 8.0f);
    EXPECT_FLOAT_EQ(x->cameraRecord.isoSpeed, 800.0f);
    EXPECT_EQ(x->cameraRecord.lensMaker, "Lens Maker");
    EXPECT_EQ(x->cameraRecord.lensModel, "Xmp Lens");
    // The extension is stored in lower case and without its dot: xmp.JPEG gives jpeg.
    EXPECT_EQ(x->cameraRecord.fileExtension, "jpeg");
    ASSERT_TRUE(x->exif);  // a shared empty set, not a null pointer
    EXPECT_TRUE(x->exif->empty());
}

// Covers a file that exists but holds no image, and a path with no file. The first is named .jpg,
// so the content decides and not the name.
TEST(MetadataReadTest, UnreadableFilesGiveNoRecord) {
    test::TempDir dir;
    const std::string text = (dir / "notes.jpg").string();
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is read back.
    std::ofstream(text) << "not an image";
    for (const std::string& path : {text, (dir / "missing.jpg").string()}) {
        // Capturing starts anew on each pass, since GetCapturedStdout ends it. Without the capture
        // the emptiness check below would have nothing to look at.
        testing::internal::CaptureStdout();
        EXPECT_FALSE(getMetadata(path)) << path;
        // The metadata library's message is for the log file, not the terminal.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << path;
    }
    std::string err = test::captureStderr([&] { EXPECT_FALSE(getExif(text)); });
    EXPECT_NE(err.find("getExif"), std::string::npos) << err;
    // Unlike getMetadata and getExif, which return an empty result, openExivImage lets the
    // library's exception through, so callers have to catch it.
    EXPECT_THROW(openExivImage(text), Exiv2::AnyError);
}

TEST(MetadataReadTest, EncodePrintAndOpen) {
    test::TempDir dir;
    const std::string path = jpegWith(dir, "e.jpg", {{"Exif.Photo.FNumber", "28/10"}, {"Exif.Image.Make", "Maker"}});

    const auto block = encodeExif(path);
    ASSERT_TRUE(block);
    // A TIFF header takes 8 bytes: byte order, the number 42 and the offset of the first
    // directory. A shorter block could not be decoded.
    ASSERT_GE(block->size(), 8u);
    // The length 4 is given explicitly because the text ends in a zero byte, which would otherwise
    // be cut off. II marks little-endian order.
    EXPECT_EQ(std::string(block->begin(), block->begin() + 4), std::string("II*\0", 4));
    Exiv2::ExifData decoded;
    // The decoder is given the block from its TIFF header on, which shows that encodeExif puts no
    // JPEG segment prefix before it.
    Exiv2::ExifParser::decode(decoded, block->data(), static_cast<std::uint32_t>(block->size()));
    EXPECT_EQ(decoded["Exif.Photo.FNumber"].toString(), "28/10");
    EXPECT_FALSE(encodeExif((dir / "missing.jpg").string()));

    testing::internal::CaptureStdout();
    printExif(*getExif(path));
    const std::string out = testing::internal::GetCapturedStdout();
    // Key in 44, tag in 4 hexadecimal digits, type in 9, count in 3.
    EXPECT_NE(out.find("Exif.Photo.FNumber" + std::string(44 - 18, ' ') + " 0x829d Rational    1  28/10\n"),
              std::string::npos)
        << out;
    // The count is 6 for the five letters of Maker because an EXIF ASCII value includes its
    // terminating zero.
    EXPECT_NE(out.find("Exif.Image.Make" + std::string(44 - 15, ' ') + " 0x010f Ascii       6  Maker\n"),
              std::string::npos)
        << out;

    // The tags can be read straight away, without a call to readMetadata here: openExivImage has
    // already loaded them.
    const auto image = openExivImage(path);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->exifData()["Exif.Image.Make"].toString(), "Maker");
}

TEST(MetadataReadTest, RealPhotos) {
    VUSK_REQUIRE_TESTDATA(tiff, "photos/libtiffpic_pc260001.tif");
    const auto t = getMetadata(tiff.string());
    ASSERT_TRUE(t);
    EXPECT_NEAR(t->cameraRecord.fNumber, 5.6f, 1e-5f);
    EXPECT_FLOAT_EQ(t->cameraRecord.isoSpeed, 200.0f);
    // The time is written as the fraction 10/800, that is 0.0125 s, and must come out as its
    // quotient.
    EXPECT_FLOAT_EQ(t->cameraRecord.shutterSpeed, 10.0f / 800.0f);
    EXPECT_FLOAT_EQ(t->cameraRecord.focalLen, 17.8f);
    EXPECT_FLOAT_EQ(t->cameraRecord.exposureBias, 0.0f);
    EXPECT_EQ(t->cameraRecord.bitsPerSample, 8);
    EXPECT_EQ(t->cameraRecord.cameraName, "OLYMPUS IMAGING CORP.");
    EXPECT_EQ(t->cameraRecord.cameraModel, "C7070WZ");
    EXPECT_TRUE(t->cameraRecord.isTiff);
    EXPECT_FALSE(t->cameraRecord.isRaw);

    VUSK_REQUIRE_TESTDATA(heic, "heic/greyhounds-looking-for-a-table.heic");
    const auto h = getMetadata(heic.string());
    ASSERT_TRUE(h);
    EXPECT_TRUE(h->cameraRecord.isApple);
    EXPECT_EQ(h->cameraRecord.cameraModel, "iPhone 12 Pro");
    EXPECT_NEAR(h->cameraRecord.fNumber, 2.4f, 1e-5f);
    EXPECT_FLOAT_EQ(h->cameraRecord.minFocalLen, 1.54f);
    EXPECT_FLOAT_EQ(h->cameraRecord.maxFocalLen, 6.0f);
    EXPECT_FLOAT_EQ(h->cameraRecord.minFNumberAtMaxFocalLen, 2.4f);
    EXPECT_FLOAT_EQ(h->cameraRecord.focalLen35mm, 17.0f);
    EXPECT_EQ(h->cameraRecord.fileExtension, "heic");
}
