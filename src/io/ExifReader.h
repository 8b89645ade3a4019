// Metadata of a file through exiv2: the camera and exposure record the
// library works with (from EXIF, or from XMP when the file has no EXIF), and
// the raw EXIF data for callers that need single tags (the camera model of a
// TIFF, the orientation). exiv2 itself lives in the metadata module
// (io/ExifLibrary.h), loaded by the first call that needs it; a call that
// needs it when the module is missing fails as for a file exiv2 cannot read
// (getMetadata, getExif, encodeExif) or throws std::runtime_error.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <exiv2/exif.hpp>

#include "io/ImageMetadata.h"
#include "io/JpegStream.h"

namespace Exiv2 {
class Image;
class XmpData;
}  // namespace Exiv2

namespace vusk {

// Prepares exiv2 for use from several threads (its XMP toolkit) and enables
// the ISO base-media formats (HEIC); safe to call any number of times.
void initExiv2();

// The record of the file (from its EXIF entries, or from its XMP data when it
// has no EXIF entry) with a copy of its EXIF data and an empty property tree;
// an empty pointer, after exiv2's message on standard output, when the file
// cannot be read. A JPEG whose header jpegCarriesNoMetadata finds without
// EXIF, XMP or IPTC data (and with at most one whole ICC profile) gets the
// record exiv2 would give it without loading exiv2, and no EXIF data (a null
// pointer, which every reader takes as an empty set).
std::shared_ptr<ImageMetadata> getMetadata(const std::string& path);
// The same record of the JPEG at path read from its head (readJpegHead), so
// that the file need not be opened again; from the file itself when the head
// stops short of the first scan.
std::shared_ptr<ImageMetadata> getMetadata(const std::string& path, const JpegHead& head);

// A copy of the file's EXIF data; a pointer to an empty set when the file has
// none (": No Exif data found in the file" on standard error); an empty
// pointer only when exiv2 cannot read the file (a guard message with its text).
std::shared_ptr<const Exiv2::ExifData> getExif(const std::string& path);

// The camera and exposure fields found in the data; every other field keeps
// the record's default. A rational with a zero denominator counts as absent.
SarvikExifData parseExifData(const Exiv2::ExifData& exif);
SarvikExifData parseXmpData(const Exiv2::XmpData& xmp);

// The make, lower-cased, is exactly "apple".
bool isAppleMake(const std::string& make);

// The file's EXIF data as a little-endian TIFF-structured block; empty
// pointer when the file cannot be read.
std::shared_ptr<const std::vector<std::uint8_t>> encodeExif(const std::string& path);
// One line per entry on standard output: key, tag, type, count and value.
void printExif(const Exiv2::ExifData& exif);
// The file opened by exiv2 with its metadata read; throws exiv2's error.
std::unique_ptr<Exiv2::Image> openExivImage(const std::string& path);

}  // namespace vusk
