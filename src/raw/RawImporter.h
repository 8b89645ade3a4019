// The raw importer as the readers see it. It lives above them (raw
// development needs the readers' records) and registers itself when the
// library loads; without it raw files cannot be developed.
#pragma once

#include <functional>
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

struct RawImporter {
    // Opens path and renders its crop in camera RGB (TolvaRGB tag); throws
    // DngIsNotRaw, ImageProcessingStatus::cancelException or std::exception.
    std::function<RawReading(const std::string& path, ImageReaderOpenFlag flag, std::shared_ptr<bool> cancel)>
        readSynchronous;
    // The as-shot temperature and tint of a raw file; false without a
    // camera profile or when the file cannot be opened.
    std::function<bool(float& temperature, float& tint, const std::string& path)> temperatureAndTint;
};

// Replaces the registered importer; returns true so it can initialise a
// namespace-scope constant.
bool registerRawImporter(RawImporter importer);
// A copy of the registered importer; its functions are empty when none
// registered.
RawImporter rawImporter();

}  // namespace vusk
