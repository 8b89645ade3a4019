/*
 * Sorts image files into kinds by extension, looking further only for TIFF names, where the EXIF
 * camera model decides whether the file counts as raw. The extension sets are built on first use
 * and shared by the queries below. The raw queries all end in one helper, whose flag says whether
 * the model is also logged to the console. Coder names are checked against a separate list.
 */
#include "io/SupportedFormats.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <string>

#include "core/FileUtils.h"
#include "frame/BuiltinTables.h"
#include "frame/Log.h"
#include "io/ExifLibrary.h"
#include "io/ExifReader.h"

namespace vusk {

namespace {

const std::set<std::string>& rawSet() {
    static const std::set<std::string> formats = {"raw", "dxo", "dng", "cr2", "crw", "erf", "raf", "3fr", "dcr",
                                                  "kdc", "mef", "mrw", "nef", "nrw", "orf", "rw2", "pef", "srw",
                                                  "x3f", "arw", "srf", "sr2", "iiq", "fff", "ptx", "rwl", "mos"};
    return formats;
}
const std::set<std::string>& jpegSet() {
    static const std::set<std::string> formats = {"jpg", "jpeg"};
    return formats;
}
const std::set<std::string>& tiffSet() {
    static const std::set<std::string> formats = {"tif", "tiff"};
    return formats;
}
const std::set<std::string>& heicSet() {
    static const std::set<std::string> formats = {"heic"};
    return formats;
}

// Taking unsigned char matters: std::tolower is undefined for negative values, which a plain char
// above 127 can give.
std::string lowerCase(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

}  // namespace

std::set<std::string> rawSupportedFormats() { return rawSet(); }

std::set<std::string> allSupportedFormats() {
    std::set<std::string> all = rawSet();
    // Pointers keep the loop from copying each set into the initializer list.
    for (const auto* set : {&jpegSet(), &tiffSet(), &heicSet()}) all.insert(set->begin(), set->end());
    return all;
}

namespace {

// Whether a TIFF's EXIF camera model, lower-cased, names one of the early
// cameras; the model is printed when tell says so.
bool rawTiff(const std::string& path, bool tell) {
    const auto exif = getExif(path);
    // Without EXIF data or a model entry the TIFF counts as an ordinary picture, not as raw.
    if (!exif || exif->empty()) return false;
    const std::optional<ExifEntryValue> entry = exifEntry(*exif, "Exif.Image.Model");
    if (!entry) return false;
    const std::string model = lowerCase(entry->text);
    if (tell) LogConsoleLine(LogMessageType::Comment, model);
    return isRawTiffCameraModel(model);
}

bool rawPath(const std::string& path, bool tell) {
    const std::string ext = getFileExtension(path);
    // The TIFF extensions are not in the raw set, so this test must decide them: "dng" is raw by
    // name alone, while "tif" depends on its metadata.
    if (tiffSet().count(ext)) return rawTiff(path, tell);
    return rawSet().count(ext) > 0;
}

}  // namespace

bool isRawTiff(const std::string& path) { return rawTiff(path, true); }

bool isRawPath(const std::string& path) { return rawPath(path, true); }

// Gives the same answer as isRawPath but leaves the console untouched.
bool isRawPathUntold(const std::string& path) { return rawPath(path, false); }

bool isRawImageFile(const std::string& path) { return isRawPath(path); }

bool hasDngExtension(const std::string& path) { return getFileExtension(path) == "dng"; }

bool isDngImageFile(const std::string& path) { return hasDngExtension(path); }

bool isHEIC(const std::string& path) { return getFileExtension(path) == "heic"; }

bool isSupportedCoder(const std::string& coder) {
    // Both names of a coder appear: the one the content gives and the one a
    // file name's extension gives when the content says nothing.
    static const std::set<std::string> coders = {"JPEG", "JPG", "TIFF", "TIF", "HEIC", "HEIF", "PNG",
                                                 "BMP",  "EXR", "HDR",  "PNM", "PGM",  "PPM",  "PBM"};
    // The match is case-sensitive: "JPEG" is found, "jpeg" is not.
    return coders.count(coder) > 0;
}

}  // namespace vusk
