/*
 * Checks how camera values get from a file's Exif data and from LibRaw into the camera record.
 * Exif entries made by hand cover single values, unusable text, duplicates and cancelling; real
 * files then confirm some of the same fields. Two further tests cover when embedded lens data is
 * loaded and how the sensor size follows the flip value. A field without a usable entry is
 * expected to keep the default of a fresh SarvikExifData.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include <exiv2/exiv2.hpp>
#include <libraw/libraw.h>

#include "common/TestUtil.h"
#include "core/ImageProcessingStatus.h"
#include "io/ImageMetadata.h"
#include "profiles/LensCorrectionData.h"
#include "raw/CameraExifValues.h"
#include "raw/CameraMetadata.h"
#include "raw/RafBuilder.h"
#include "raw/RawImageLibRaw.h"
#include "reader/ImageReader.h"

namespace vusk {
namespace {

// The text is parsed as the given type, so "3/2" becomes a rational. Exiv2 copies the value and
// does not look for an existing key, so adding a key twice leaves two entries in the order of the
// calls.
void add(Exiv2::ExifData& exif, const char* key, Exiv2::TypeId type, const std::string& text) {
    const auto value = Exiv2::Value::create(type);
    value->read(text);
    exif.add(Exiv2::ExifKey(key), value.get());
}

TEST(CameraExifValues, ValuesOnlyTheExifHolds) {
    struct Case {
        const char* name;
        const char* key;
        Exiv2::TypeId type;
        const char* text;
        // A pointer to member lets one loop check different fields of the record.
        float SarvikExifData::*field;
        float expected;
    };
    // Unusable text must leave this default in place. Taking it from a fresh record keeps the test
    // right if the default changes.
    const float unset = SarvikExifData{}.focusDistance;
    const Case cases[] = {
        {"35 mm focal length", "Exif.Photo.FocalLengthIn35mmFilm", Exiv2::unsignedShort, "50",
         &SarvikExifData::focalLen35mm, 50.0f},
        {"focus distance as a fraction", "Exif.OlympusFi.FocusDistance", Exiv2::unsignedRational, "3/2",
         &SarvikExifData::focusDistance, 1.5f},
        {"focus distance as a decimal", "Exif.NikonLd3.FocusDistance", Exiv2::asciiString, "2.5",
         &SarvikExifData::focusDistance, 2.5f},
        {"focus distance as text", "Exif.NikonLd3.FocusDistance", Exiv2::asciiString, "far away",
         &SarvikExifData::focusDistance, unset},
        {"focus distance over zero", "Exif.OlympusFi.FocusDistance", Exiv2::unsignedRational, "3/0",
         &SarvikExifData::focusDistance, unset},
        {"focus distance not a number", "Exif.NikonLd3.FocusDistance", Exiv2::asciiString, "nan",
         &SarvikExifData::focusDistance, unset},
        {"focal-plane x resolution", "Exif.Photo.FocalPlaneXResolution", Exiv2::unsignedRational, "4000/1",
         &SarvikExifData::focalPlaneXResolution, 4000.0f},
        {"focal-plane y resolution", "Exif.Photo.FocalPlaneYResolution", Exiv2::unsignedRational, "9000/2",
         &SarvikExifData::focalPlaneYResolution, 4500.0f},
    };
    for (const Case& c : cases) {
        Exiv2::ExifData exif;
        add(exif, c.key, c.type, c.text);
        // A fresh record for each case, so a value left by an earlier case cannot pass for a
        // result.
        SarvikExifData record;
        readCameraExifValues(record, exif, nullptr);
        // The expected numbers are exact in a float, such as 9000/2 = 4500, so no tolerance is
        // needed. A stored NaN would fail as well, since it equals nothing.
        EXPECT_EQ(record.*c.field, c.expected) << c.name;
    }

    Exiv2::ExifData exif;
    add(exif, "Exif.Image.BitsPerSample", Exiv2::unsignedShort, "14 14 14");
    add(exif, "Exif.OlympusFi.FocusDistance", Exiv2::unsignedRational, "3/2");
    add(exif, "Exif.NikonLd3.FocusDistance", Exiv2::asciiString, "2.5");  // the last datum wins
    add(exif, "Exif.Image.BitsPerSample", Exiv2::unsignedShort, "");      // empty: skipped
    SarvikExifData record;
    readCameraExifValues(record, exif, nullptr);
    // Three equal entries, one per channel, give 14 and not their sum. The empty entry added later
    // must not overwrite it.
    EXPECT_EQ(record.bitsPerSample, 14);
    EXPECT_EQ(record.focusDistance, 2.5f);
}

TEST(CameraExifValues, CancelFlagStopsTheWalk) {
    Exiv2::ExifData exif;
    add(exif, "Exif.Photo.FocalLengthIn35mmFilm", Exiv2::unsignedShort, "50");
    const ImageProcessingStatus cancelled(std::make_shared<bool>(true));
    SarvikExifData record;
    EXPECT_THROW(readCameraExifValues(record, exif, &cancelled), ImageProcessingStatus::cancelException);
    // The flag was set before the call, so the exception has to come before the first value is
    // stored.
    EXPECT_EQ(record.focalLen35mm, SarvikExifData{}.focalLen35mm);
    const ImageProcessingStatus running(std::make_shared<bool>(false));
    readCameraExifValues(record, exif, &running);
    EXPECT_EQ(record.focalLen35mm, 50.0f);
}

TEST(CameraExifValues, OnlyFujifilmRawFilesGetTheirLensData) {
    test::TempDir dir;
    const std::string bytes =
        test::RafBuilder(true).add({0xF00B, 110, 9, test::knotsThenValues({1, 2, 3, 4, 5, 6, 7, 8, 9})}).bytes();
    struct Case {
        const char* file;
        const char* maker;
        bool expectProfile;
    };
    // The same bytes are written under each name, so the file extension and the maker alone
    // decide. The maker is compared exactly: "FUJIFILM" does not count.
    for (const Case& c :
         {Case{"a.raf", "Fujifilm", true}, Case{"b.dng", "Fujifilm", false}, Case{"c.raf", "FUJIFILM", false}}) {
        const std::string path = (dir / c.file).string();
        // The stream is a temporary, so it is closed and its data written out at the end of this
        // statement, before the file is read back.
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        ImageMetadata metadata;
        // cameraName holds the maker, and it is set first because the call below depends on it.
        metadata.cameraRecord.cameraName = c.maker;
        test::captureStderr([&] { fillCameraMetadataFromFile(metadata, path, nullptr); });
        EXPECT_EQ(static_cast<bool>(metadata.cameraRecord.lensCorrection.embeddedProfile), c.expectProfile)
            << c.file << " " << c.maker;
    }
}

TEST(CameraExifValues, ValuesOfRealFiles) {
    struct Case {
        const char* file;
        float SarvikExifData::*field;
        float expected;
    };
    const Case cases[] = {
        {"raw-metadata-only/exiftool_FujiFilm.raf", &SarvikExifData::focalLen35mm, 105.0f},
        {"raw-metadata-only/exiftool_FujiFilm.raf", &SarvikExifData::focalPlaneXResolution, 630.0f},
        {"raw-metadata-only/exiftool_Nikon.nef", &SarvikExifData::focusDistance, 95.0f},
        {"raw-metadata-only/exiftool_Panasonic.rw2", &SarvikExifData::focalLen35mm, 24.0f},
        {"raw/canon_eos_6d.dng", &SarvikExifData::focalPlaneXResolution, 760.0f},
    };
    for (const Case& c : cases) {
        VUSK_REQUIRE_TESTDATA(path, c.file);
        const std::shared_ptr<const Exiv2::ExifData> exif = ImageReader::readExif(path.string());
        // Has to stop the test here, since the pointer is dereferenced below.
        ASSERT_TRUE(exif) << c.file;
        SarvikExifData record;
        readCameraExifValues(record, *exif, nullptr);
        EXPECT_EQ(record.*c.field, c.expected) << c.file;
    }
    VUSK_REQUIRE_TESTDATA(dng, "raw/canon_eos_6d.dng");
    ImageMetadata metadata;
    // This call reads the Exif data itself and keeps it in the metadata, unlike the loop above,
    // which passes it in.
    fillCameraMetadataFromFile(metadata, dng.string(), nullptr);
    ASSERT_TRUE(metadata.exif);
    EXPECT_EQ(metadata.cameraRecord.bitsPerSample, 8);
}

TEST(CameraExifValues, FilledRecordTurnsTheRawSize) {
    RawImageLibRaw image(std::make_shared<bool>(false));
    image.maker = "Canon";
    image.model = "EOS 5D Mark IV";
    auto raw = std::make_unique<LibRaw>(0);
    // No file is opened: the sizes are set by hand and the path does not exist, so the size must
    // come from the LibRaw object.
    raw->imgdata.sizes.raw_width = 6024;
    raw->imgdata.sizes.raw_height = 4024;
    struct Case {
        int flip;
        std::pair<int, int> expected;
    };
    // Flips 5 and 6 are quarter turns and swap width and height; 3 is a half turn and keeps them.
    for (const Case& c : {Case{6, {4024, 6024}}, Case{5, {4024, 6024}}, Case{3, {6024, 4024}}}) {
        raw->imgdata.sizes.flip = c.flip;
        ImageMetadata metadata;
        test::captureStderr([&] { fillCameraMetadata(image, metadata, *raw, "/nonexistent/file.cr2"); });
        EXPECT_EQ(metadata.cameraRecord.sizeRawMatrix, c.expected) << "flip " << c.flip;
        EXPECT_EQ(metadata.cameraRecord.cameraName, "Canon");
    }
}

}  // namespace
}  // namespace vusk
