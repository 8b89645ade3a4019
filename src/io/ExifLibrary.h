// exiv2 behind a small interface: the library and the XMP toolkit under it
// are loaded from a module of their own (libvusk_metadata.so, beside the
// library) when a file's metadata is first read through them, so a run whose
// pictures carry no metadata for exiv2 to read does not pay for loading them.
// Objects the module makes (EXIF data, images) are destroyed through their
// own virtual destructors or the deleters they were made with, so the
// library itself needs no exiv2 symbol; the module in turn needs none of the
// library's: what it logs goes through the functions it is handed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/LibraryModule.h"
#include "frame/Log.h"
#include "io/ImageMetadata.h"

namespace Exiv2 {
class ExifData;
class Image;
class XmpData;
}  // namespace Exiv2

namespace vusk {

struct ImageProcessingStatus;

// One entry of an EXIF set as the library's readers use it: the number of
// components, the first of them as an integer and as a float (0 for an entry
// without components) and the whole value as text.
struct ExifEntryValue {
    long count = 0;
    long integer = 0;
    float number = 0.0f;
    std::string text;
};

class ExifLibrary {
public:
    virtual ~ExifLibrary() = default;
    // Prepares exiv2 for use from several threads and enables HEIC.
    virtual void initialise() const = 0;
    // The file's record (without its file fields and isApple, which the
    // library sets) and a copy of its EXIF data; throws exiv2's error.
    virtual std::shared_ptr<ImageMetadata> metadata(const std::string& path) const = 0;
    // The same of a file's bytes held in memory (a JPEG's head).
    virtual std::shared_ptr<ImageMetadata> metadataOfBytes(const void* data, std::size_t size) const = 0;
    // A copy of the file's EXIF data; throws exiv2's error.
    virtual std::shared_ptr<const Exiv2::ExifData> exif(const std::string& path) const = 0;
    // The record of parseExifData but isApple.
    virtual SarvikExifData parseExif(const Exiv2::ExifData& exif) const = 0;
    virtual SarvikExifData parseXmp(const Exiv2::XmpData& xmp) const = 0;
    // The data as a little-endian TIFF-structured block.
    virtual std::vector<std::uint8_t> encode(const Exiv2::ExifData& exif) const = 0;
    virtual void print(const Exiv2::ExifData& exif) const = 0;
    // The file opened with its metadata read; throws exiv2's error.
    virtual std::unique_ptr<Exiv2::Image> open(const std::string& path) const = 0;
    // The entry under key; nothing when the data has none.
    virtual std::optional<ExifEntryValue> entry(const Exiv2::ExifData& exif, const char* key) const = 0;
    // readCameraExifValues, for the raw reader.
    virtual void cameraValues(SarvikExifData& record, const Exiv2::ExifData& exif,
                              const ImageProcessingStatus* status) const = 0;
};

// Where the module's messages go: exiv2's own lines to the log file, the
// reader's complaints as the library's errors.
struct ExifLibraryLog {
    void (*fileNote)(LogMessageType type, const std::string& text);
    void (*error)(const std::string& text);
};

// The module's entry: the process-wide library object, logging through log
// (the first call's).
using ExifLibraryEntry = const ExifLibrary* (*)(const ExifLibraryLog& log);
inline constexpr const char* kExifLibraryEntry = "vuskExifLibrary";

// The module's library, loaded on the first call; null with the reason in
// whyNot when the module cannot be loaded (the reason also goes to the log
// file, once).
const ExifLibrary* exifLibrary(std::string& whyNot);
// The same, throwing std::runtime_error with the reason.
const ExifLibrary& loadedExifLibrary();

// The value of key in exif (read through the loaded module); nothing when the
// data has no such entry or the module is missing.
std::optional<ExifEntryValue> exifEntry(const Exiv2::ExifData& exif, const char* key);

// The record of a file that carries no metadata at all, as reading it through
// exiv2 gives it: every field at its default, the four lens-specification
// fields 0, and the file fields of path.
SarvikExifData recordWithoutMetadata(const std::string& path);

}  // namespace vusk
