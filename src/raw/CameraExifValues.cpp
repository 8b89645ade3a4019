#include "raw/CameraExifValues.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>

#include <exiv2/exiv2.hpp>

#include "core/ImageProcessingStatus.h"
#include "io/ExifReader.h"
#include "io/ImageMetadata.h"
#include "io/SupportedFormats.h"
#include "profiles/LensExifValues.h"
#include "raw/FujifilmLensCorrection.h"

namespace vusk {

namespace {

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

}  // namespace

void readCameraExifValues(SarvikExifData& record, const Exiv2::ExifData& exif, const ImageProcessingStatus* status) {
    for (const Exiv2::Exifdatum& datum : exif) {
        if (status != nullptr) status->throwIfCanceled();
        const std::string key = datum.key();
        if (key.find("FocusDistance") != std::string::npos) {
            if (const std::optional<float> distance = distanceFromText(datum.toString())) record.focusDistance = *distance;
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

void fillCameraMetadataFromFile(ImageMetadata& metadata, const std::string& path,
                                const ImageProcessingStatus* status) {
    SarvikExifData& record = metadata.cameraRecord;
    metadata.exif = getExif(path);
    if (metadata.exif) readCameraExifValues(record, *metadata.exif, status);

    if (!isDngImageFile(path) && record.cameraName == "Fujifilm") readFujifilmLensCorrection(record, path);

    // The record's lens number is signed; the identification writes its bits.
    std::uint32_t lensId = static_cast<std::uint32_t>(record.lensId);
    readLensInfoFromExif(metadata.exif.get(), record.cameraName, record.cameraModel, &record.lensName,
                         &record.focalLen, &record.focalLen35mm, &record.focusDistance, &record.fNumber, &lensId);
    record.lensId = static_cast<std::int32_t>(lensId);
}

}  // namespace vusk
