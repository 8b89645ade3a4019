// Raw opening as the reader calls it: a file rendered at once into camera
// RGB, the as-shot white balance of a file, and the exceptions that tell the
// reader which road a file takes instead.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "core/ImageData.h"
#include "io/ImageMetadata.h"
#include "io/ImageReaderTypes.h"

namespace vusk {

// Thrown by raw opening for a ".dng" file whose data the raw importer does
// not take as raw: the DNG reader renders it instead.
struct DngIsNotRaw {};

// Thrown by raw opening for a file it cannot read: what() is the line for the
// log file, reason() the words for the user ("damaged: ...", "cannot decode:
// ...", "unsupported file format").
class RawFileUnreadable : public std::runtime_error {
public:
    RawFileUnreadable(const std::string& logLine, std::string reason)
        : std::runtime_error(logLine), reason_(std::move(reason)) {}
    const std::string& reason() const { return reason_; }

private:
    std::string reason_;
};

struct RawReading {
    std::shared_ptr<ImageDataRGBf> image;
    std::shared_ptr<ImageMetadata> metadata;
};

// Opens path and renders its crop in camera RGB (TolvaRGB tag), developed
// when flag asks for it; throws DngIsNotRaw,
// ImageProcessingStatus::cancelException or std::exception.
RawReading readRawSynchronously(const std::string& path, ImageReaderOpenFlag flag, std::shared_ptr<bool> cancel);
// The as-shot temperature and tint of a raw file; false without a camera
// profile or when the file cannot be opened.
bool rawFileTemperatureAndTint(float& temperature, float& tint, const std::string& path);

}  // namespace vusk
