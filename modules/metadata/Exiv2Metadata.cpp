// The metadata reader the library loads when it first reads a file's
// metadata through exiv2: EXIF, XMP and the lens identification.
//
// exiv2 0.27 hands images out as std::auto_ptr.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/bmffimage.hpp>
#include <exiv2/easyaccess.hpp>
#include <exiv2/error.hpp>
#include <exiv2/exif.hpp>
#include <exiv2/image.hpp>
#include <exiv2/xmp_exiv2.hpp>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iomanip>
#include <iostream>
#include <functional>
#include <mutex>
#include <optional>

#include "core/ImageProcessingStatus.h"
#include "frame/Log.h"
#include "io/ExifLibrary.h"
#include "profiles/LensExifTags.h"

namespace {

using namespace vusk;

// The XMP toolkit registers the namespaces it meets while parsing in global
// tables; this lock keeps parsers on different threads from doing so at once.
void lockXmpToolkit(void* data, bool lock) {
    auto* mutex = static_cast<std::recursive_mutex*>(data);
    if (lock)
        mutex->lock();
    else
        mutex->unlock();
}

// exiv2 writes its warnings and errors to the standard error by default, a
// line per damaged entry (a cut TIFF gives thousands). They belong in the log
// file; the host says in its own words what the file's damage means. Past
// kMaxExiv2Lines in one process the rest are counted, not kept.
constexpr int kMaxExiv2Lines = 1000;

ExifLibraryLog gLog{};

void exiv2MessageToLog(int level, const char* text) {
    static std::atomic<int> lines{0};
    const int n = ++lines;
    if (n > kMaxExiv2Lines + 1) return;
    std::string line =
        n > kMaxExiv2Lines ? std::string("exiv2: further messages are left out") : std::string("exiv2: ") + text;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    gLog.fileNote(level >= Exiv2::LogMsg::error ? LogMessageType::Error : LogMessageType::Warning, line);
}

void initialiseExiv2() {
    static std::recursive_mutex xmpLock;
    static const bool initialised = [] {
        // The XMP toolkit's start-up is not thread-safe; do it once, here.
        Exiv2::XmpParser::initialize(lockXmpToolkit, &xmpLock);
        Exiv2::enableBMFF(true);
        return true;
    }();
    (void)initialised;
}

// Reads the metadata of an image exiv2 opened; exiv2's error when it cannot.
std::unique_ptr<Exiv2::Image> read(Exiv2::Image::AutoPtr image, const std::string& name) {
    if (!image.get()) throw Exiv2::Error(Exiv2::kerFileOpenFailed, name, "r", "");
    image->readMetadata();
    return std::unique_ptr<Exiv2::Image>(image.release());
}

// Opens and reads the file; exiv2's error when it cannot.
std::unique_ptr<Exiv2::Image> openAndRead(const std::string& path) {
    initialiseExiv2();
    return read(Exiv2::ImageFactory::open(path), path);
}

// The same of a file's bytes in memory.
std::unique_ptr<Exiv2::Image> openAndRead(const void* data, std::size_t size) {
    initialiseExiv2();
    return read(Exiv2::ImageFactory::open(static_cast<const Exiv2::byte*>(data), static_cast<long>(size)), "(memory)");
}

// Value n of an entry as a float: a rational as numerator over denominator,
// anything else by exiv2's own conversion. Absent when the entry has no such
// value, the denominator is 0 or the value does not convert: a zero
// denominator means the camera did not know the value.
std::optional<float> floatValue(const Exiv2::Value& value, long n = 0) {
    if (value.count() <= n) return std::nullopt;
    if (value.typeId() == Exiv2::unsignedRational) {
        const auto* rational = dynamic_cast<const Exiv2::URationalValue*>(&value);
        if (!rational) return std::nullopt;
        const Exiv2::URational r = rational->value_.at(static_cast<std::size_t>(n));
        if (r.second == 0) return std::nullopt;
        return static_cast<float>(r.first) / static_cast<float>(r.second);
    }
    if (value.typeId() == Exiv2::signedRational) {
        const Exiv2::Rational r = value.toRational(n);
        if (r.second == 0) return std::nullopt;
        return static_cast<float>(r.first) / static_cast<float>(r.second);
    }
    const float f = value.toFloat(n);
    if (!value.ok()) return std::nullopt;
    return f;
}

template <typename Key, typename Data>
const auto* findEntry(const Data& data, const std::string& key) {
    const auto it = data.findKey(Key(key));
    return it == data.end() ? nullptr : &*it;
}

const Exiv2::Exifdatum* findExif(const Exiv2::ExifData& exif, const std::string& key) {
    return findEntry<Exiv2::ExifKey>(exif, key);
}

const Exiv2::Xmpdatum* findXmp(const Exiv2::XmpData& xmp, const std::string& key) {
    return findEntry<Exiv2::XmpKey>(xmp, key);
}

// The entry under the first prefix that has it.
template <typename Datum, typename Find>
const Datum* findWithPrefixes(Find find, const char* first, const char* second, const std::string& name) {
    if (const Datum* d = find(first + name)) return d;
    return find(second + name);
}

void setIfPresent(float& field, std::optional<float> value) {
    if (value) field = *value;
}

// f-number from the APEX aperture value when the file has no f-number.
void fNumberFromAperture(SarvikExifData& record, float aperture) {
    if (record.fNumber == -1.0f && aperture != 0.0f)
        record.fNumber = static_cast<float>(std::pow(1.4142135623730951, static_cast<double>(aperture)));
}

// The four lens-specification fields; all 0 when the file gives none, and 0
// for a value it marks unknown.
void setLensSpecification(SarvikExifData& record, const Exiv2::Value* value) {
    float* fields[] = {&record.minFocalLen, &record.maxFocalLen, &record.minFNumberAtMinFocalLen,
                       &record.minFNumberAtMaxFocalLen};
    for (long i = 0; i < 4; ++i) *fields[i] = value ? floatValue(*value, i).value_or(0.0f) : 0.0f;
}

SarvikExifData parseExifData(const Exiv2::ExifData& exif) {
    SarvikExifData record;
    float aperture = 0.0f;
    const auto find = [&](const std::string& key) { return findExif(exif, key); };
    const struct {
        const char* name;
        float* field;
    } numbers[] = {
        {"ISOSpeedRatings", &record.isoSpeed},
        {"ExposureTime", &record.shutterSpeed},
        {"FNumber", &record.fNumber},
        {"FocalLength", &record.focalLen},
        {"ExposureBiasValue", &record.exposureBias},
        {"ApertureValue", &aperture},
    };
    for (const auto& n : numbers)
        if (const auto* d = findWithPrefixes<Exiv2::Exifdatum>(find, "Exif.Photo.", "Exif.Image.", n.name))
            setIfPresent(*n.field, floatValue(d->value()));
    fNumberFromAperture(record, aperture);

    if (const auto* d = find("Exif.Photo.FocalLengthIn35mmFilm"))
        setIfPresent(record.focalLen35mm, floatValue(d->value()));
    if (const auto* d = find("Exif.Image.Make")) record.cameraName = d->toString();
    // The unique model is a DNG tag; other files name the camera only in Model.
    if (const auto* d = find("Exif.Image.UniqueCameraModel"))
        record.cameraModel = d->toString();
    else if (const auto* m = find("Exif.Image.Model"))
        record.cameraModel = m->toString();
    const auto* lens = find("Exif.Photo.LensSpecification");
    setLensSpecification(record, lens ? &lens->value() : nullptr);
    if (const auto* d = find("Exif.Image.BitsPerSample"); d && d->count() > 0)
        record.bitsPerSample = static_cast<std::int32_t>(d->toLong(0));
    return record;
}

SarvikExifData parseXmpData(const Exiv2::XmpData& xmp) {
    SarvikExifData record;
    float aperture = 0.0f;
    const auto find = [&](const std::string& key) { return findXmp(xmp, key); };
    const struct {
        const char* name;
        float* field;
    } numbers[] = {
        {"ISOSpeedRatings", &record.isoSpeed},
        {"ExposureTime", &record.shutterSpeed},
        {"FNumber", &record.fNumber},
        {"FocalLength", &record.focalLen},
        {"ExposureBiasValue", &record.exposureBias},
        {"FocalLengthIn35mmFilm", &record.focalLen35mm},
        {"ApertureValue", &aperture},
    };
    for (const auto& n : numbers) {
        const auto* d = findWithPrefixes<Exiv2::Xmpdatum>(find, "Xmp.exif.", "Xmp.exifEX.", n.name);
        if (!d) continue;
        if (d->value().typeId() != Exiv2::unsignedRational && d->value().toString().empty()) {
            gLog.error(std::string("Cannot parse Exiv2::XmpData: ") + n.name);
            continue;
        }
        setIfPresent(*n.field, floatValue(d->value()));
    }
    fNumberFromAperture(record, aperture);

    const auto* lens = find("Xmp.exifEX.LensSpecification");
    setLensSpecification(record, lens ? &lens->value() : nullptr);
    if (const auto* d = find("Xmp.exifEX.LensMake")) record.lensMaker = d->toString();
    if (const auto* d = find("Xmp.exifEX.LensModel")) record.lensModel = d->toString();
    return record;
}

// A number written as "n/d" or as a decimal; nothing for other text, a zero
// denominator or a value that is no finite number.
std::optional<float> distanceFromText(const std::string& text) {
    int numerator = 0, denominator = 0;
    double value = 0.0;
    if (std::sscanf(text.c_str(), "%d/%d", &numerator, &denominator) == 2) {
        if (denominator == 0) return std::nullopt;
        value = static_cast<double>(numerator) / denominator;
    } else {
        float decimal = 0.0f;
        if (std::sscanf(text.c_str(), "%f", &decimal) != 1) return std::nullopt;
        value = decimal;
    }
    if (!std::isfinite(value)) return std::nullopt;
    return static_cast<float>(value);
}

std::optional<float> decimalFromText(const std::string& text) {
    float value = 0.0f;
    if (std::sscanf(text.c_str(), "%f", &value) != 1 || !std::isfinite(value)) return std::nullopt;
    return value;
}

// The record and EXIF data of the image open() reads, one read at a time.
std::shared_ptr<ImageMetadata> recordOf(const std::function<std::unique_ptr<Exiv2::Image>()>& open) {
    std::unique_ptr<Exiv2::Image> image;
    {
        static std::mutex lock;
        const std::lock_guard<std::mutex> guard(lock);
        image = open();
    }
    const Exiv2::ExifData& exif = image->exifData();
    const SarvikExifData record = exif.empty() ? parseXmpData(image->xmpData()) : parseExifData(exif);
    return std::make_shared<ImageMetadata>(record, std::make_shared<const Exiv2::ExifData>(exif));
}

class Exiv2Library final : public ExifLibrary {
public:
    explicit Exiv2Library(const ExifLibraryLog& log) {
        // Before any thread reads a file.
        gLog = log;
        Exiv2::LogMsg::setHandler(exiv2MessageToLog);
    }

    void initialise() const override { initialiseExiv2(); }

    std::shared_ptr<ImageMetadata> metadata(const std::string& path) const override {
        return recordOf([&] { return openAndRead(path); });
    }

    std::shared_ptr<ImageMetadata> metadataOfBytes(const void* data, std::size_t size) const override {
        return recordOf([&] { return openAndRead(data, size); });
    }

    std::shared_ptr<const Exiv2::ExifData> exif(const std::string& path) const override {
        const std::unique_ptr<Exiv2::Image> image = openAndRead(path);
        return std::make_shared<const Exiv2::ExifData>(image->exifData());
    }

    SarvikExifData parseExif(const Exiv2::ExifData& exif) const override { return parseExifData(exif); }
    SarvikExifData parseXmp(const Exiv2::XmpData& xmp) const override { return parseXmpData(xmp); }

    std::vector<std::uint8_t> encode(const Exiv2::ExifData& exif) const override {
        Exiv2::Blob blob;
        Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, exif);
        return std::vector<std::uint8_t>(blob.begin(), blob.end());
    }

    void print(const Exiv2::ExifData& exif) const override {
        for (const Exiv2::Exifdatum& d : exif) {
            const char* type = d.typeName();
            std::cout << std::setw(44) << std::setfill(' ') << std::left << d.key() << " "
                      << "0x" << std::setw(4) << std::setfill('0') << std::right << std::hex << d.tag() << " "
                      << std::setw(9) << std::setfill(' ') << std::left << (type ? type : "Unknown") << " " << std::dec
                      << std::setw(3) << std::setfill(' ') << std::right << d.count() << "  " << std::dec << d.value()
                      << "\n";
        }
        std::cout.flush();
    }

    std::unique_ptr<Exiv2::Image> open(const std::string& path) const override { return openAndRead(path); }

    std::optional<ExifEntryValue> entry(const Exiv2::ExifData& exif, const char* key) const override {
        const Exiv2::Exifdatum* d = findExif(exif, key);
        if (!d) return std::nullopt;
        ExifEntryValue value;
        value.count = d->count();
        // toLong and toFloat of an empty value have no first component.
        if (value.count > 0) {
            value.integer = d->toLong(0);
            value.number = d->toFloat(0);
        }
        value.text = d->toString();
        return value;
    }

    void cameraValues(SarvikExifData& record, const Exiv2::ExifData& exif,
                      const ImageProcessingStatus* status) const override {
        for (const Exiv2::Exifdatum& datum : exif) {
            if (status != nullptr) status->throwIfCanceled();
            const std::string key = datum.key();
            if (key.find("FocusDistance") != std::string::npos) {
                if (const std::optional<float> distance = distanceFromText(datum.toString()))
                    record.focusDistance = *distance;
            }
            if (key.find("35mm") != std::string::npos) {
                if (const std::optional<float> focal = decimalFromText(datum.toString())) record.focalLen35mm = *focal;
            }
            // toLong and toFloat of an empty value have no first component.
            if (datum.count() == 0) continue;
            if (key == "Exif.Image.BitsPerSample") record.bitsPerSample = static_cast<std::int32_t>(datum.toLong(0));
            if (key == "Exif.Photo.FocalPlaneXResolution") record.focalPlaneXResolution = datum.toFloat(0);
            if (key == "Exif.Photo.FocalPlaneYResolution") record.focalPlaneYResolution = datum.toFloat(0);
        }
    }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const vusk::ExifLibrary* vuskExifLibrary(
    const vusk::ExifLibraryLog& log) {
    static const Exiv2Library library(log);
    return &library;
}

extern "C" __attribute__((visibility("default"))) void vuskReadLensExifTags(const Exiv2::ExifData& exif,
                                                                            vusk::LensExifTags& tags) {
    if (const auto it = Exiv2::lensName(exif); it != exif.end()) {
        tags.lensName = it->print(&exif);
        // A lens named in text carries no maker's lens number.
        if (it->typeId() != Exiv2::asciiString) tags.lensId = static_cast<std::uint32_t>(it->toLong(0));
    }
    // The maker's own focal-length record is not in millimetres on every
    // camera; the standard tags are.
    if (const auto it = Exiv2::focalLength(exif); it != exif.end() && it->key() != "Exif.Canon.FocalLength")
        tags.focalLength = it->toFloat(0);
    if (const auto it = Exiv2::subjectDistance(exif); it != exif.end()) {
        tags.subjectDistance = it->toFloat(0);
        tags.subjectDistanceKey = it->key();
    }
    if (const auto it = Exiv2::fNumber(exif); it != exif.end()) tags.fNumber = it->toFloat(0);
}
#pragma GCC diagnostic pop
