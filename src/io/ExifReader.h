// Raw EXIF data of a file through exiv2, for callers that need single tags
// (the camera model of a TIFF, the orientation) rather than the metadata record.
#pragma once

#include <memory>
#include <string>

#include <exiv2/exif.hpp>

namespace vusk {

// Prepares exiv2 for use from several threads (its XMP toolkit) and enables
// the ISO base-media formats (HEIC); safe to call any number of times.
void initExiv2();

// A copy of the file's EXIF data; a pointer to an empty set when the file has
// none (": No Exif data found in the file" on standard error); an empty
// pointer only when exiv2 cannot read the file (a guard message with its text).
std::shared_ptr<const Exiv2::ExifData> getExif(const std::string& path);

}  // namespace vusk
