/*
 * Checks how a file's name and camera metadata decide whether it counts as raw, DNG or HEIC, and
 * how its EXIF entries are read back. The classification table works on names alone, so its paths
 * need not exist. For TIFF names the camera model inside the file decides, so writeImage first
 * makes a small real picture in a temporary folder and then tags it. The getExif tests read such
 * files, and a sample photo, and tell a file without entries from one that is missing.
 */
#include <gtest/gtest.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#pragma GCC diagnostic pop
#include <Magick++.h>

#include <string>

#include "common/TestUtil.h"
#include "io/ExifReader.h"
#include "io/MetadataFiles.h"
#include "io/SupportedFormats.h"

using namespace vusk;

namespace {

// A small RGB file of the type its name says, optionally with an EXIF camera model.
std::string writeImage(const test::TempDir& dir, const std::string& name, const std::string& model = {}) {
    const std::string path = (dir / name).string();
    Magick::Image img(Magick::Geometry(8, 6), Magick::Color("orange"));
    img.write(path);
    // The entries can only be added once the file is on disk. An empty model leaves the file
    // untagged, which the plain.png test relies on.
    if (!model.empty()) test::addMetadata(path, {{"Exif.Image.Make", "Maker"}, {"Exif.Image.Model", model}});
    return path;
}

}  // namespace

TEST(SupportedFormatsTest, ExtensionSets) {
    const auto raw = rawSupportedFormats();
    const auto all = allSupportedFormats();
    EXPECT_EQ(raw.size(), 27u);
    EXPECT_EQ(all.size(), 32u);
    for (const char* ext : {"dng", "cr2", "nef", "raf", "arw", "mos", "rwl", "3fr"}) EXPECT_TRUE(raw.count(ext)) << ext;
    for (const auto& ext : raw) EXPECT_TRUE(all.count(ext)) << ext;
    // All 27 raw extensions are in the full set of 32, so these five are exactly what the full set
    // adds.
    for (const char* ext : {"jpg", "jpeg", "tif", "tiff", "heic"}) {
        EXPECT_TRUE(all.count(ext)) << ext;
        EXPECT_FALSE(raw.count(ext)) << ext;
    }
}

TEST(SupportedFormatsTest, ClassificationByExtension) {
    const struct {
        const char* path;
        bool raw, dng, heic;
    } cases[] = {
        {"photo.DNG", true, true, false},
        {"/a/b/IMG_0001.CR2", true, false, false},
        {"x.nef", true, false, false},
        {"picture.heic", false, false, true},
        {"picture.HEIC", false, false, true},
        {"picture.heif", false, false, false},
        {"archive.tar.gz", false, false, false},
        {"noextension", false, false, false},
        {"dir.dng/photo.jpg", false, false, false},
        {"photo.jpg.dng", true, true, false},
        {"", false, false, false},
        {".dng", true, true, false},
    };
    // Only the end of the last path part counts, in either letter case: dir.dng/photo.jpg is not
    // raw, photo.jpg.dng is. A bare .dng counts too, although std::filesystem::path would report
    // no extension for it.
    for (const auto& c : cases) {
        EXPECT_EQ(isRawImageFile(c.path), c.raw) << c.path;
        EXPECT_EQ(isRawPath(c.path), c.raw) << c.path;
        EXPECT_EQ(isDngImageFile(c.path), c.dng) << c.path;
        EXPECT_EQ(hasDngExtension(c.path), c.dng) << c.path;
        EXPECT_EQ(isHEIC(c.path), c.heic) << c.path;
    }
}

// Letter case is ignored and EOSDCS1B is found between other words, yet a plain substring search
// for every model would be wrong: "Canon EOS-1DS Mark II" contains "Canon EOS-1DS" and must not be
// raw.
TEST(SupportedFormatsTest, TiffIsRawOnlyForTheEarlyCameraModels) {
    test::TempDir dir;
    const struct {
        const char* name;
        const char* model;
        bool raw;
    } cases[] = {
        {"scan.tif", nullptr, false},
        {"ordinary.tiff", "Canon EOS 5D", false},
        {"one-ds.tif", "Canon EOS-1DS", true},
        {"one-d.TIF", "cAnOn eos-1d", true},
        {"d2000.tiff", "EOS D2000C", true},
        {"dcs.tif", "Kodak EOSDCS1B camera", true},
        {"near.tif", "Canon EOS-1DS Mark II", false},
    };
    for (const auto& c : cases) {
        const std::string path = writeImage(dir, c.name, c.model ? c.model : "");
        // isRawImageFile prints the lower-cased model and a line break to standard output, so the
        // capture surrounds just that call.
        testing::internal::CaptureStdout();
        const bool raw = isRawImageFile(path);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(raw, c.raw) << c.name;
        if (c.model) {
            std::string lower = c.model;
            // std::tolower is undefined for negative values other than EOF, hence the step through
            // unsigned char.
            for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            EXPECT_EQ(printed, lower + "\n") << c.name;
        }
    }
    // Only TIFF names read the file: the same data named .jpg is not raw.
    const std::string jpg = writeImage(dir, "one-ds.jpg", "Canon EOS-1DS");
    EXPECT_FALSE(isRawPath(jpg));
    EXPECT_FALSE(isRawPath((dir / "missing.tif").string()));
}

TEST(SupportedFormatsTest, RealScannerLikeTiffIsNotRaw) {
    VUSK_REQUIRE_TESTDATA(tiff, "photos/libtiffpic_pc260001.tif");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(isRawImageFile(tiff.string()));
    EXPECT_FALSE(testing::internal::GetCapturedStdout().empty());
}

TEST(ExifReaderTest, ExifOfFilesWithAndWithoutEntries) {
    test::TempDir dir;
    const std::string png = writeImage(dir, "plain.png");
    std::shared_ptr<const Exiv2::ExifData> exif;
    std::string err = test::captureStderr([&] { exif = getExif(png); });
    ASSERT_TRUE(exif);
    // A readable file without entries gives an empty set, not a null pointer, so callers have to
    // test for both.
    EXPECT_TRUE(exif->empty());
    EXPECT_NE(err.find(": No Exif data found in the file\n"), std::string::npos) << err;

    const std::string jpg = writeImage(dir, "tagged.jpg", "Model X");
    exif = getExif(jpg);
    ASSERT_TRUE(exif);
    const auto it = exif->findKey(Exiv2::ExifKey("Exif.Image.Model"));
    ASSERT_NE(it, exif->end());
    EXPECT_EQ(it->toString(), "Model X");

    err = test::captureStderr([&] { exif = getExif((dir / "missing.jpg").string()); });
    // exif still held the entries of tagged.jpg before this call, so it is null here only because
    // getExif returned null.
    EXPECT_FALSE(exif);
    EXPECT_NE(err.find("getExif"), std::string::npos) << err;
}

TEST(ExifReaderTest, RealHeicExifIsRead) {
    VUSK_REQUIRE_TESTDATA(heic, "heic/greyhounds-looking-for-a-table.heic");
    const auto exif = getExif(heic.string());
    ASSERT_TRUE(exif);
    const auto it = exif->findKey(Exiv2::ExifKey("Exif.Image.Make"));
    ASSERT_NE(it, exif->end());
    EXPECT_EQ(it->toString(), "Apple");
}
