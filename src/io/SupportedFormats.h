// Which files the library reads and by which path, decided from the file
// name's extension alone, except for TIFF files written by a few early cameras
// that stored raw data as TIFF.
#pragma once

#include <set>
#include <string>

namespace vusk {

// The raw extensions (27, "dng" among them), lower case without the dot.
std::set<std::string> rawSupportedFormats();
// The raw extensions plus "jpg", "jpeg", "tif", "tiff" and "heic".
std::set<std::string> allSupportedFormats();

// Camera raw data: a raw extension, or a TIFF for which isRawTiff holds.
bool isRawPath(const std::string& path);
// The same answer without the model line isRawTiff prints: for the steps of
// a reading road that classify a file its reading already classified, so a
// TIFF's model is printed once a read.
bool isRawPathUntold(const std::string& path);
bool isRawImageFile(const std::string& path);
// A TIFF whose EXIF camera model is one of the early cameras that wrote raw
// data as TIFF; reads the file's EXIF data and prints the model it found.
bool isRawTiff(const std::string& path);
bool hasDngExtension(const std::string& path);
bool isDngImageFile(const std::string& path);
bool isHEIC(const std::string& path);

// Whether the common-format reader decodes files of this ImageMagick coder
// (its name as ImageMagick gives it, e.g. "JPEG"): the JPEG, TIFF and HEIC
// files of the sets above, and the PNG, BMP, OpenEXR, Radiance and portable
// any-map files the reader takes as well. Coders that draw from other files or run programs
// (SVG, MVG, MSL, PostScript, text) are not among them.
bool isSupportedCoder(const std::string& coder);

}  // namespace vusk
