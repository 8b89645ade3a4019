// The metadata of one picture: the camera and exposure record, the file's
// EXIF data for later queries and a tree of further values.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include <boost/property_tree/ptree.hpp>

#include "core/Export.h"
#include "core/Future.h"
#include "core/Types.h"
#include "profiles/DCPData.h"
#include "profiles/LensCorrectionData.h"

namespace Exiv2 {
class ExifData;
}

namespace vusk {

// A flag that background threads may set while others read it; it copies by
// value so that the record around it stays a plain copyable structure.
class VUSK_API SharedFlag {
public:
    SharedFlag(bool v = false) : value_(v) {}  // NOLINT: used like a plain bool
    SharedFlag(const SharedFlag& o) : value_(o.load()) {}
    SharedFlag& operator=(const SharedFlag& o) {
        value_.store(o.load());
        return *this;
    }
    SharedFlag& operator=(bool v) {
        value_.store(v);
        return *this;
    }
    operator bool() const { return load(); }  // NOLINT
    bool load() const { return value_.load(); }
    // Written through a constant record that several holders share.
    void set() const { value_.store(true); }
    void store(bool v) const { value_.store(v); }

private:
    mutable std::atomic<bool> value_;
};

struct VUSK_API SarvikExifData {
    // Result of the automatic tone estimate of a raw file.
    struct AutoDetectedTone {
        float exposureBias = 0.0f;
        float contrast = 0.0f;
    };

    SarvikExifData() = default;
    SarvikExifData(const SarvikExifData&) = default;
    SarvikExifData& operator=(const SarvikExifData&) = default;

    // A copy whose camera profile is a copy of its own; every other handle,
    // the camera's default profile included, is still shared.
    SarvikExifData deepCopy() const;

    float isoSpeed = -1.0f;
    float shutterSpeed = -1.0f;
    float fNumber = -1.0f;
    float focalLen = -1.0f;
    float focalLen35mm = -1.0f;
    float minFocalLen = -1.0f;
    float maxFocalLen = -1.0f;
    float minFNumberAtMinFocalLen = -1.0f;
    float minFNumberAtMaxFocalLen = -1.0f;
    float focalPlaneXResolution = 0.0f;
    float focalPlaneYResolution = 0.0f;
    float aperture = 0.0f;
    float focusDistance = 0.0f;
    std::int32_t bitsPerSample = 0;
    bool isApple = false;
    bool isRaw = false;
    SharedFlag isHDR = false;
    bool isTiff = false;
    bool isRenderedDng = false;
    float WBTint = 0.0f;
    float WBTemperature = 6500.0f;
    float cameraMultipliers[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    // Mean colour of the fully clipped sites of the last develop, as
    // fractions of the sensor range, red, green, blue.
    float rawDataLevels[3] = {0.0f, 0.0f, 0.0f};
    std::int32_t whiteLevel = 65535;
    // The visible part of the raw data: the DNG crop or the camera's output
    // size; {0, 0, 0, 0} for the whole frame.
    _Rect<int> outputRect;
    std::string fileExtension;
    std::string cameraName;
    std::string cameraModel;
    std::string lensMaker;
    std::string lensModel;
    std::string lensName;
    std::int32_t lensId = -1;
    float exposureBias = -999.0f;
    // The estimates are started through a constant record, so their slots
    // are mutable; copies share the same tasks.
    mutable std::shared_ptr<IFuture<AutoDetectedTone>> autoTone;
    mutable LensCorrectionData lensCorrection;
    // The camera profile in use: a develop effect chooses it through the
    // shared (constant) record, so it is mutable; it changes under dcpMutex,
    // which readers on other threads take through cameraProfile(). Copies of
    // the record share the lock.
    mutable std::shared_ptr<DCPData> dcp;
    std::shared_ptr<DCPData> defaultDcp;
    // Empty while the camera's own profile is in use.
    mutable std::string dcpFilePath;
    mutable std::shared_ptr<std::mutex> dcpMutex = std::make_shared<std::mutex>();

    std::shared_ptr<DCPData> cameraProfile() const {
        std::lock_guard lock(*dcpMutex);
        return dcp;
    }
    std::string cameraProfilePath() const {
        std::lock_guard lock(*dcpMutex);
        return dcpFilePath;
    }
    void setCameraProfile(std::shared_ptr<DCPData> profile, std::string path) const {
        std::lock_guard lock(*dcpMutex);
        dcp = std::move(profile);
        dcpFilePath = std::move(path);
    }
    std::pair<int, int> sizeRawMatrix{0, 0};
    // Marked by the reader through the shared record, hence a shared flag.
    SharedFlag isDeveloped = true;
};

struct VUSK_API ImageMetadata {
    ImageMetadata() = default;
    ImageMetadata(const SarvikExifData& record, std::shared_ptr<const Exiv2::ExifData> exifData)
        : cameraRecord(record), exif(std::move(exifData)) {}
    // A copy starts with an empty property tree: values such as "file_id"
    // describe the file the original came from, not the copy.
    ImageMetadata(const ImageMetadata& other) : cameraRecord(other.cameraRecord), exif(other.exif) {}
    // Moving hands over the whole object, so a returned record keeps its tree.
    ImageMetadata(ImageMetadata&&) = default;
    // Assignment takes everything, the property tree included.
    ImageMetadata& operator=(const ImageMetadata& other) = default;
    ImageMetadata& operator=(ImageMetadata&&) = default;
    ~ImageMetadata() = default;

    SarvikExifData cameraRecord;
    std::shared_ptr<const Exiv2::ExifData> exif;
    boost::property_tree::ptree properties;
};

}  // namespace vusk
