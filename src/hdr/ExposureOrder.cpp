/*
 * Gives each frame an exposure in stops and sorts the bracket by it, falling back through three
 * sources. Compensation tags are tried first, then shutter time and aperture, and in either case
 * the result must order the frames as their pixel means do. If it does not, the pixel estimates
 * replace it for the whole bracket, so two sources are not mixed there.
 * getSortedPathsAndEVsFromPaths feeds the same steps with thumbnails.
 */
#include "hdr/ExposureOrder.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <set>

#include <tbb/parallel_for.h>

#include "io/ExifLibrary.h"
#include "reader/ImageReader.h"

namespace vusk {

namespace {

constexpr int kThumbnailWidth = 32;
// A black frame must not give log2(0): the relative shift would turn every
// exposure into not-a-number.
constexpr double kDarkestMean = 1e-6;
// Display-encoded pixels to linear light.
constexpr double kDisplayGamma = 2.2;

// On failure value keeps what the caller put there; assignExposuresAndSort relies on this for its
// defaults of ISO 100, time 1 and aperture 1.
bool readTag(const ImageMetadata* metadata, const char* key, float& value) {
    if (metadata == nullptr || !metadata->exif) return false;
    const std::optional<ExifEntryValue> entry = exifEntry(*metadata->exif, key);
    if (!entry) return false;
    value = entry->number;
    return true;
}

// Values are compared exactly, so two equal exposures are enough to reject a source; a single
// frame counts as distinct.
bool distinct(const std::vector<HDRFrame>& frames) {
    std::set<float> values;
    for (const HDRFrame& f : frames) values.insert(f.exposure);
    return values.size() == frames.size();
}

// Frame indices in ascending order of key; equal keys keep ascending index.
template <typename Key>
std::vector<std::size_t> orderBy(const std::vector<HDRFrame>& frames, Key key) {
    std::vector<std::size_t> order(frames.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return key(frames[a]) < key(frames[b]); });
    return order;
}

float estimateExposure(const HDRFrame& frame, std::uint64_t pixelCount) {
    double mean = 0.0;
    if (frame.image) {
        const std::uint64_t own = frame.image->area();
        const std::uint64_t count = std::min(pixelCount, own);
        const PixelRGB<float>* px = frame.image->data();
        double sum = 0.0;
        for (std::uint64_t i = 0; i < count; ++i) sum += 0.299f * px[i].r + 0.587f * px[i].g + 0.114f * px[i].b;
        if (count > 0) mean = sum / static_cast<double>(count);
    }
    mean = std::max(mean, kDarkestMean);
    return std::log2(static_cast<float>(std::pow(mean, kDisplayGamma)));
}

}  // namespace

bool readExposureBias(const ImageMetadata* metadata, float& value) {
    return readTag(metadata, "Exif.Photo.ExposureBiasValue", value);
}
bool readExposureTime(const ImageMetadata* metadata, float& value) {
    return readTag(metadata, "Exif.Photo.ExposureTime", value);
}
bool readFNumber(const ImageMetadata* metadata, float& value) { return readTag(metadata, "Exif.Photo.FNumber", value); }
bool readIsoSpeed(const ImageMetadata* metadata, float& value) {
    return readTag(metadata, "Exif.Photo.ISOSpeedRatings", value);
}

void assignExposuresAndSort(std::vector<HDRFrame>& frames) {
    const std::size_t n = frames.size();
    if (n == 0) return;
    bool relative = false;

    for (HDRFrame& f : frames) {
        // Reading stops at the first frame without the tag, and that frame and the later ones keep
        // the exposure they came with.
        if (!readExposureBias(f.metadata.get(), f.exposure)) break;
    }

    if (!distinct(frames)) {
        relative = true;
        std::vector<float> apertures(n, 1.0f), times(n, 1.0f);
        std::set<float> isos;
        for (std::size_t i = 0; i < n; ++i) {
            float iso = 100.0f;
            readExposureTime(frames[i].metadata.get(), times[i]);
            readFNumber(frames[i].metadata.get(), apertures[i]);
            readIsoSpeed(frames[i].metadata.get(), iso);
            isos.insert(iso);
        }
        // Time and aperture can be compared only at one ISO speed. With mixed speeds the exposures
        // stay as they were, not distinct, and the pixel estimate takes over below.
        if (isos.size() == 1) {
            for (std::size_t i = 0; i < n; ++i) {
                // This value grows as the frame gets darker: f/8 at 1/100 s gives log2(6400),
                // about 12.6, and at 1/25 s about 10.6.
                const double squared = std::pow(static_cast<double>(apertures[i]), 2.0);
                frames[i].exposure = static_cast<float>(std::log2(squared / static_cast<double>(times[i])));
            }
        }
        if (distinct(frames)) {
            float m = 0.0f;
            for (const HDRFrame& f : frames) m = std::max(m, f.exposure);
            // Subtracting from the largest turns the scale round, so brighter frames get larger
            // values: 12.6 and 10.6 become 0 and 2.
            for (HDRFrame& f : frames) f.exposure = m - f.exposure;
        }
    }

    const std::uint64_t pixelCount = frames[0].image ? frames[0].image->area() : 0;
    tbb::parallel_for(std::size_t{0}, n, std::size_t{1},
                      [&](std::size_t i) { frames[i].estimatedExposure = estimateExposure(frames[i], pixelCount); });

    bool consistent = false;
    if (distinct(frames)) {
        // Only the order of the frames is compared, not the distances in stops.
        consistent = orderBy(frames, [](const HDRFrame& f) { return f.exposure; }) ==
                     orderBy(frames, [](const HDRFrame& f) { return f.estimatedExposure; });
    }
    if (!consistent) {
        for (HDRFrame& f : frames) f.exposure = f.estimatedExposure;
        relative = true;
    }

    std::stable_sort(frames.begin(), frames.end(),
                     [](const HDRFrame& a, const HDRFrame& b) { return a.exposure < b.exposure; });

    if (relative) {
        // The frames are sorted by now, so this is the middle one, or the lower of the two middle
        // ones: index 1 for three or four frames. The value is copied first because the loop sets
        // that frame itself to 0.
        const float r = frames[(n + 1) / 2 - 1].exposure;
        for (HDRFrame& f : frames) f.exposure -= r;
    }
}

std::pair<std::vector<std::string>, std::vector<float>> getSortedPathsAndEVsFromPaths(
    const std::vector<std::string>& paths) {
    std::vector<HDRFrame> frames;
    for (const std::string& path : paths) {
        std::shared_ptr<const ImageMetadata> metadata;
        auto thumbnail = ImageReader::instance().getThumbnail(path, kThumbnailWidth, &metadata, nullptr);
        // A path without a thumbnail is left out, so the result can be shorter than the input and
        // must be matched by path, not by position.
        if (thumbnail) frames.push_back({path, std::move(thumbnail), std::move(metadata), 0.0f, 0.0f});
    }
    assignExposuresAndSort(frames);
    std::pair<std::vector<std::string>, std::vector<float>> result;
    for (const HDRFrame& f : frames) {
        result.first.push_back(f.path);
        result.second.push_back(f.exposure);
    }
    return result;
}

}  // namespace vusk
