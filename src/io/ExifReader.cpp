/*
 * Answers metadata requests by passing them to the exiv2 module, which exifLibrary loads on first
 * use and keeps for later calls. Calls reach it either through loadedExifLibrary, which throws
 * when the module is missing, or through exifLibrary itself, which returns null. The module's
 * records arrive without the file fields and the Apple flag, so getMetadata completes them before
 * handing them out. getMetadata and getExif turn standard exceptions into a null pointer, while
 * calls such as openExivImage let them through.
 */
#include "io/ExifReader.h"

// exiv2 0.27 hands images out as std::auto_ptr. Only the complete type is
// used here (an image is deleted through its virtual destructor).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/image.hpp>
#pragma GCC diagnostic pop

#include <algorithm>
#include <cctype>
#include <mutex>
#include <stdexcept>

#include "core/FileUtils.h"
#include "core/Guard.h"
#include "frame/Log.h"
#include "io/ExifLibrary.h"
#include "io/JpegStream.h"
#include "io/SupportedFormats.h"

namespace vusk {

namespace {

// The text is passed as an argument, not as the format, so a percent sign in a message is printed
// as it stands.
void logErrorLine(const std::string& text) { LogError("%s", text.c_str()); }

// The fields every record read from path carries: its extension, whether it
// is a raw or a TIFF file.
void setFileFields(SarvikExifData& record, const std::string& path) {
    record.fileExtension = getFileExtension(path);
    record.isRaw = isRawPathUntold(path);
    record.isTiff = record.fileExtension == "tiff" || record.fileExtension == "tif";
}

}  // namespace

const ExifLibrary* exifLibrary(std::string& whyNot) {
    // The three statics are initialised in this order, once, whichever thread comes first. A
    // failed search is kept too: later calls do not look for the module again, and the log line is
    // written once.
    static const LibraryModuleEntry module = [] {
        LibraryModuleEntry found = findLibraryModuleEntry(kMetadataModule, kExifLibraryEntry);
        if (!found.entry) LogFileNote(LogMessageType::Error, "no metadata reader: " + found.whyNot);
        return found;
    }();
    static const ExifLibraryLog log{&LogFileNote, &logErrorLine};
    static const ExifLibrary* const library =
        module.entry ? reinterpret_cast<ExifLibraryEntry>(module.entry)(log) : nullptr;
    whyNot = module.whyNot;
    return library;
}

const ExifLibrary& loadedExifLibrary() {
    std::string whyNot;
    const ExifLibrary* library = exifLibrary(whyNot);
    if (!library) throw std::runtime_error(whyNot);
    return *library;
}

std::optional<ExifEntryValue> exifEntry(const Exiv2::ExifData& exif, const char* key) {
    std::string whyNot;
    const ExifLibrary* library = exifLibrary(whyNot);
    // Here a missing module looks the same as a missing entry, where parseExifData would throw.
    return library ? library->entry(exif, key) : std::nullopt;
}

SarvikExifData recordWithoutMetadata(const std::string& path) {
    SarvikExifData record;
    record.minFocalLen = record.maxFocalLen = 0.0f;
    record.minFNumberAtMinFocalLen = record.minFNumberAtMaxFocalLen = 0.0f;
    setFileFields(record, path);
    return record;
}

void initExiv2() { loadedExifLibrary().initialise(); }

bool isAppleMake(const std::string& make) {
    std::string lower(make);
    // The lambda takes an unsigned char because std::tolower is undefined for negative values
    // other than EOF, which bytes above 127 would give where char is signed.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower == "apple";
}

SarvikExifData parseExifData(const Exiv2::ExifData& exif) {
    SarvikExifData record = loadedExifLibrary().parseExif(exif);
    record.isApple = isAppleMake(record.cameraName);
    return record;
}

SarvikExifData parseXmpData(const Exiv2::XmpData& xmp) { return loadedExifLibrary().parseXmp(xmp); }

namespace {

// A record exiv2 read for path, completed with what the library sets itself.
std::shared_ptr<ImageMetadata> withFileFields(std::shared_ptr<ImageMetadata> metadata, const std::string& path) {
    // An XMP record names no camera, so it stays not Apple's.
    metadata->cameraRecord.isApple = isAppleMake(metadata->cameraRecord.cameraName);
    setFileFields(metadata->cameraRecord, path);
    return metadata;
}

}  // namespace

std::shared_ptr<ImageMetadata> getMetadata(const std::string& path) {
    try {
        // A JPEG whose header holds no segment exiv2 reads metadata from is
        // answered without loading it.
        if (jpegCarriesNoMetadata(path)) return std::make_shared<ImageMetadata>(recordWithoutMetadata(path), nullptr);
        return withFileFields(loadedExifLibrary().metadata(path), path);
    } catch (const std::exception& e) {
        LogFileNote(LogMessageType::Warning, e.what());
        return nullptr;
    }
}

std::shared_ptr<ImageMetadata> getMetadata(const std::string& path, const JpegHead& head) {
    // Metadata segments may lie beyond the bytes of a head that stops early, so neither the
    // no-metadata answer nor the parse below could rely on it.
    if (!head.reachesScan) return getMetadata(path);
    try {
        if (jpegCarriesNoMetadata(head)) return std::make_shared<ImageMetadata>(recordWithoutMetadata(path), nullptr);
        return withFileFields(loadedExifLibrary().metadataOfBytes(head.bytes.data(), head.bytes.size()), path);
    } catch (const std::exception& e) {
        LogFileNote(LogMessageType::Warning, e.what());
        return nullptr;
    }
}

std::shared_ptr<const Exiv2::ExifData> getExif(const std::string& path) {
    // Held until the function returns, so calls to getExif run one at a time, their messages
    // included.
    static std::mutex lock;
    const std::lock_guard<std::mutex> guard(lock);
    try {
        std::shared_ptr<const Exiv2::ExifData> exif = loadedExifLibrary().exif(path);
        if (exif->empty()) LogConsoleLine(LogMessageType::Comment, ": No Exif data found in the file", true);
        return exif;
    } catch (const std::exception& e) {
        VUSK_GUARD(e.what());
        return nullptr;
    }
}

std::shared_ptr<const std::vector<std::uint8_t>> encodeExif(const std::string& path) {
    const auto exif = getExif(path);
    if (!exif) return nullptr;
    // getExif has already reported any read failure and released its lock by now; an exception
    // from encode itself goes on to the caller.
    return std::make_shared<const std::vector<std::uint8_t>>(loadedExifLibrary().encode(*exif));
}

void printExif(const Exiv2::ExifData& exif) { loadedExifLibrary().print(exif); }

std::unique_ptr<Exiv2::Image> openExivImage(const std::string& path) {
    // This mutex is separate from getExif's and is held only while the file is opened, so it does
    // not cover work on the returned image.
    static std::mutex lock;
    const std::lock_guard<std::mutex> guard(lock);
    return loadedExifLibrary().open(path);
}

}  // namespace vusk
