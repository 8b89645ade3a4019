// A JPEG whose header holds no segment exiv2 reads metadata from is answered
// without loading the metadata module, with the record exiv2 gives it; every
// other file, a damaged header included, still goes through exiv2.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/TestUtil.h"
#include "core/LibraryModule.h"
#include "io/ExifLibrary.h"
#include "io/ExifReader.h"
#include "io/ImageMetadata.h"
#include "io/JpegFixtures.h"
#include "io/JpegStream.h"

namespace vusk {
namespace {

using test::Bytes;
using test::JpegMarker;

// An ICC profile segment: its header (name, chunk of chunks) and n bytes of
// profile, whose first four give the size stated (n unless given).
JpegMarker iccSegment(std::size_t n, long stated = -1, int chunk = 1, int chunks = 1) {
    const auto size = static_cast<std::uint32_t>(stated < 0 ? static_cast<long>(n) : stated);
    std::string body = std::string("ICC_PROFILE\0", 12) + static_cast<char>(chunk) + static_cast<char>(chunks);
    for (int shift = 24; shift >= 0; shift -= 8) body += static_cast<char>((size >> shift) & 0xFF);
    return {JPEG_APP0 + 2, body + std::string(n - 4, '\x20')};
}

Bytes jpegWith(const std::vector<JpegMarker>& markers) { return test::makeRgbJpeg(16, 8, 90, markers); }

// The head of the file at path as one open of it reads it.
JpegHead headOf(const std::filesystem::path& path) {
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file) return {};
    return readJpegHead(file.get(), std::filesystem::file_size(path));
}

// The offset of the first segment after the start of image and the JFIF
// segment libjpeg writes first.
std::size_t afterJfif(const Bytes& jpeg) { return 4 + (static_cast<std::size_t>(jpeg[4]) << 8 | jpeg[5]); }

Bytes inserted(Bytes jpeg, std::size_t at, const Bytes& bytes) {
    jpeg.insert(jpeg.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin(), bytes.end());
    return jpeg;
}

// Every field a metadata read sets, as text, so two records compare at once.
std::string fieldsOf(const SarvikExifData& r) {
    std::ostringstream out;
    out.precision(9);
    out << r.isoSpeed << ' ' << r.shutterSpeed << ' ' << r.fNumber << ' ' << r.focalLen << ' ' << r.focalLen35mm << ' '
        << r.minFocalLen << ' ' << r.maxFocalLen << ' ' << r.minFNumberAtMinFocalLen << ' ' << r.minFNumberAtMaxFocalLen
        << ' ' << r.focalPlaneXResolution << ' ' << r.focalPlaneYResolution << ' ' << r.aperture << ' '
        << r.focusDistance << ' ' << r.bitsPerSample << ' ' << r.isApple << r.isRaw << r.isTiff << r.isRenderedDng
        << ' ' << r.WBTint << ' ' << r.WBTemperature << ' ' << r.whiteLevel << " [" << r.fileExtension << "] ["
        << r.cameraName << "] [" << r.cameraModel << "] [" << r.lensMaker << "] [" << r.lensModel << "] [" << r.lensName
        << "] " << r.lensId << ' ' << r.exposureBias;
    return out.str();
}

struct Header {
    const char* what;
    std::function<Bytes()> bytes;
    bool withoutMetadata;  // what the walk answers
};

std::vector<Header> headers() {
    return {
        {"JFIF only", [] { return jpegWith({}); }, true},
        {"a comment",
         [] {
             return jpegWith({{JPEG_COM, "written here"}});
         },
         true},
        {"another APP2",
         [] {
             return jpegWith({{JPEG_APP0 + 2, std::string("FPXR\0\0\1\2\3\4\5\6", 12)}});
         },
         true},
        {"an ICC profile", [] { return jpegWith({iccSegment(200)}); }, true},
        // exiv2 checks a profile's size, and one that fails fails the whole
        // read: anything but a whole profile of the size it states is left
        // to it.
        {"a profile larger than it states", [] { return jpegWith({iccSegment(200, 150)}); }, false},
        {"a profile smaller than it states", [] { return jpegWith({iccSegment(200, 300)}); }, false},
        {"a profile in two segments",
         [] {
             return jpegWith({iccSegment(200, 400, 1, 2), iccSegment(200, -1, 2, 2)});
         },
         false},
        {"two profiles",
         [] {
             return jpegWith({iccSegment(200), iccSegment(200)});
         },
         false},
        {"a profile shorter than an ICC header", [] { return jpegWith({iccSegment(64)}); }, false},
        {"an Adobe segment",
         [] {
             return jpegWith({{JPEG_APP0 + 14, std::string("Adobe\0\144\0\0\0\0\1", 12)}});
         },
         true},
        {"EXIF",
         [] {
             return jpegWith({{JPEG_APP0 + 1, std::string("Exif\0\0II*\0\10\0\0\0\0\0", 16)}});
         },
         false},
        {"XMP",
         [] {
             return jpegWith({{JPEG_APP0 + 1, std::string("http://ns.adobe.com/xap/1.0/") + '\0' +
                                                  "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>"}});
         },
         false},
        // Not EXIF or XMP, but an APP1 segment is left to exiv2 all the same.
        {"another APP1",
         [] {
             return jpegWith({{JPEG_APP0 + 1, "Other data"}});
         },
         false},
        {"IPTC",
         [] {
             return jpegWith({{JPEG_APP0 + 13, std::string("Photoshop 3.0\0", 14)}});
         },
         false},
        {"an APP2 too short to name its data",
         [] {
             return jpegWith({{JPEG_APP0 + 2, "ICC"}});
         },
         false},
        {"a byte between segments",
         [] {
             const Bytes jpeg = jpegWith({});
             return inserted(jpeg, afterJfif(jpeg), {0x00});
         },
         false},
        {"fill bytes before a marker",
         [] {
             const Bytes jpeg = jpegWith({});
             return inserted(jpeg, afterJfif(jpeg), {0xFF});
         },
         false},
        {"a segment longer than the file",
         [] {
             const Bytes jpeg = jpegWith({});
             return inserted(jpeg, afterJfif(jpeg), {0xFF, 0xEB, 0xFF, 0xF0});
         },
         false},
        {"a segment length below 2",
         [] {
             const Bytes jpeg = jpegWith({});
             return inserted(jpeg, afterJfif(jpeg), {0xFF, 0xEB, 0x00, 0x01});
         },
         false},
        {"an end of image before the scan",
         [] {
             const Bytes jpeg = jpegWith({});
             return inserted(jpeg, afterJfif(jpeg), {0xFF, 0xD9});
         },
         false},
        {"cut inside the header",
         [] {
             Bytes jpeg = jpegWith({});
             jpeg.resize(afterJfif(jpeg) + 40);
             return jpeg;
         },
         false},
        {"no JPEG", [] { return Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}; }, false},
        {"empty", [] { return Bytes{}; }, false},
    };
}

TEST(JpegMetadataSegments, OnlyWellFormedHeadersWithoutMetadataSegmentsAreAnsweredWithoutExiv2) {
    test::TempDir dir;
    for (const Header& h : headers()) {
        const std::filesystem::path path = dir / "header.jpg";
        test::writeBytes(path, h.bytes());
        EXPECT_EQ(jpegCarriesNoMetadata(path.string()), h.withoutMetadata) << h.what;
        // The head read once answers the same.
        EXPECT_EQ(jpegCarriesNoMetadata(headOf(path)), h.withoutMetadata) << h.what;
    }
    EXPECT_FALSE(jpegCarriesNoMetadata((dir / "missing.jpg").string()));
}

// The record the walk gives is the one exiv2 reads from the same picture: the
// same file with a segment exiv2 skips (an unknown APP1 one) goes through it.
TEST(JpegMetadataSegments, TheRecordWithoutExiv2IsTheOneExiv2Reads) {
    test::TempDir dir;
    const JpegMarker unknownApp1{JPEG_APP0 + 1, "Other data"};
    const struct {
        const char* what;
        std::vector<JpegMarker> markers;
        const char* name;
    } cases[] = {
        {"JFIF only", {}, "plain.jpg"},
        {"a comment", {{JPEG_COM, "written here"}}, "comment.JPEG"},
        {"another APP2", {{JPEG_APP0 + 2, std::string("FPXR\0\0\1\2\3\4\5\6", 12)}}, "flashpix.jpeg"},
        {"an ICC profile", {iccSegment(3144)}, "profile.jpg"},
        // A JPEG named as another format keeps that format's file fields.
        {"named .tif", {}, "named.tif"},
    };
    std::filesystem::create_directories(dir / "fast");
    std::filesystem::create_directories(dir / "exiv2");
    for (const auto& c : cases) {
        const std::filesystem::path without = dir / "fast" / c.name, through = dir / "exiv2" / c.name;
        test::writeBytes(without, jpegWith(c.markers));
        std::vector<JpegMarker> more = c.markers;
        more.push_back(unknownApp1);
        test::writeBytes(through, jpegWith(more));
        ASSERT_TRUE(jpegCarriesNoMetadata(without.string())) << c.what;
        ASSERT_FALSE(jpegCarriesNoMetadata(through.string())) << c.what;

        const std::shared_ptr<ImageMetadata> fast = getMetadata(without.string());
        const std::shared_ptr<ImageMetadata> read = getMetadata(through.string());
        ASSERT_TRUE(fast && read) << c.what;
        // Read from the head, exiv2 reads its bytes in memory: the same record.
        const std::shared_ptr<ImageMetadata> fastOfHead = getMetadata(without.string(), headOf(without));
        const std::shared_ptr<ImageMetadata> readOfHead = getMetadata(through.string(), headOf(through));
        ASSERT_TRUE(fastOfHead && readOfHead) << c.what;
        EXPECT_EQ(fieldsOf(fastOfHead->cameraRecord), fieldsOf(fast->cameraRecord)) << c.what;
        EXPECT_EQ(fieldsOf(readOfHead->cameraRecord), fieldsOf(read->cameraRecord)) << c.what;
        EXPECT_EQ(fastOfHead->exif, nullptr) << c.what;
        ASSERT_NE(readOfHead->exif, nullptr) << c.what;
        EXPECT_TRUE(readOfHead->exif->empty()) << c.what;
        EXPECT_EQ(fieldsOf(fast->cameraRecord), fieldsOf(read->cameraRecord)) << c.what;
        // No EXIF data either way: exiv2's set is empty.
        EXPECT_EQ(fast->exif, nullptr) << c.what;
        ASSERT_NE(read->exif, nullptr) << c.what;
        EXPECT_TRUE(read->exif->empty()) << c.what;
    }
    // exiv2 fails on a profile smaller than it states, and the read still
    // fails as it did.
    const std::filesystem::path damaged = dir / "damaged.jpg";
    test::writeBytes(damaged, jpegWith({iccSegment(200, 300)}));
    EXPECT_EQ(getMetadata(damaged.string()), nullptr);
    EXPECT_EQ(getMetadata(damaged.string(), headOf(damaged)), nullptr);
}

// Real photos with EXIF data: the record and the EXIF entries exiv2 reads
// from the head in memory are those it reads from the file.
TEST(JpegMetadataSegments, TheHeadOfARealPhotoGivesTheRecordOfTheFile) {
    for (const char* name : {"photos/oiio_tahoe-gps.jpg", "photos/immich_curie_portrait.jpg",
                             "photos/immich_curie_portrait_orientation6.jpg"}) {
        VUSK_REQUIRE_TESTDATA(photo, name);
        const JpegHead head = headOf(photo);
        ASSERT_TRUE(head.reachesScan) << name;
        EXPECT_LT(head.bytes.size(), std::filesystem::file_size(photo)) << name;
        const std::shared_ptr<ImageMetadata> ofFile = getMetadata(photo.string());
        const std::shared_ptr<ImageMetadata> ofHead = getMetadata(photo.string(), head);
        ASSERT_TRUE(ofFile && ofHead) << name;
        EXPECT_EQ(fieldsOf(ofHead->cameraRecord), fieldsOf(ofFile->cameraRecord)) << name;
        ASSERT_TRUE(ofFile->exif && ofHead->exif) << name;
        for (const char* key : {"Exif.Image.Orientation", "Exif.Image.Make", "Exif.Image.Model",
                                "Exif.Photo.DateTimeOriginal", "Exif.Photo.ExposureTime", "Exif.GPSInfo.GPSLatitude"}) {
            const std::optional<ExifEntryValue> a = exifEntry(*ofFile->exif, key), b = exifEntry(*ofHead->exif, key);
            ASSERT_EQ(a.has_value(), b.has_value()) << name << " " << key;
            if (a) {
                EXPECT_EQ(a->text, b->text) << name << " " << key;
            }
        }
    }
}

bool metadataModuleLoaded() {
    const std::string path = std::string(VUSK_BINARY_DIR) + "/" + kMetadataModule;
    void* handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (handle) dlclose(handle);
    return handle != nullptr;
}

// In a process of its own (the death test's), so no earlier test has loaded
// the module: exit code 0 when the module is loaded exactly when a file
// needs exiv2.
void exitWithModuleLoads(const std::string& plain, const std::string& withExif) {
    if (metadataModuleLoaded()) std::_Exit(1);
    if (!getMetadata(plain) || metadataModuleLoaded()) std::_Exit(2);
    const std::shared_ptr<ImageMetadata> read = getMetadata(withExif);
    if (!read || !read->exif || read->exif->empty() || !metadataModuleLoaded()) std::_Exit(3);
    std::_Exit(0);
}

TEST(JpegMetadataSegments, TheModuleIsLoadedOnlyForAFileThatNeedsExiv2) {
    test::TempDir dir;
    const std::filesystem::path plain = dir / "plain.jpg", withExif = dir / "exif.jpg";
    test::writeBytes(plain, jpegWith({}));
    test::writeRgbJpeg(withExif, 16, 8, 6);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(exitWithModuleLoads(plain.string(), withExif.string()), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace vusk
