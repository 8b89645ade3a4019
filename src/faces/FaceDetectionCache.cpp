/*
 * Turns an image into a hash key, looks it up in one process-wide cache, and on a miss detects the
 * faces and draws their masks on the calling thread. Hit and miss are told apart by the promise
 * that get() returns: its future can still be taken on a hit, while taking it throws on a miss.
 * The key, serial and promise of that lookup then go together to produce(), which publishes the
 * result to waiting threads. Requesters of one cached image share the same result object, so it
 * must not be changed after that.
 */
#include "faces/FaceDetectionCache.h"

#include <cstdint>

#include "color/ImageDataResample.h"
#include "core/Sha3.h"
#include "faces/FaceDetection.h"
#include "faces/FaceRegionMasks.h"
#include "faces/SoftPolygons.h"
#include "frame/Log.h"
#include "frame/Settings.h"

namespace vusk {

namespace {

using RgbImage = _ImageData<PixelRGB<float>>;

// The longer side the grey detection brings the image to, by default.
constexpr int kDefaultDetectionSize = 800;

// Both the public key function and the cached detection hash through here, so faceDetectionKey
// names the very entry that detectFacesCached uses; only the log line differs.
std::string keyOf(const RgbImage& image, bool log) {
    const std::shared_ptr<RgbImage> thumbnail = thumbnailOf(image, {});
    const RgbImage& source = thumbnail ? *thumbnail : image;
    if (log) {
        LogComment(thumbnail ? "Using _ctx->inImageDeveloped->thumbnail as cache key source"
                             : "Using _ctx->inImageDeveloped as cache key source");
    }
    Sha3 hasher(256);
    hasher.add(source.data(), source.area() * sizeof(PixelRGB<float>));
    // The image's own size keeps images with equal thumbnails apart: their
    // masks have the image's size.
    const std::int32_t size[2] = {image.width(), image.height()};
    hasher.add(size, sizeof(size));
    return hasher.getHash();
}

FaceDetectionCache::Record computeResult(const std::shared_ptr<const RgbImage>& image,
                                         const FaceLandmarksDetector& detect) {
    // A missing or non-integer setting falls back to 800; a stored 0 or less is passed on as it is
    // and makes the grey detector work at the image's own size.
    const boost::optional<int> setting = settings().get_optional<int>("FaceDetection.size");
    const std::vector<FaceLandmarks> found = detect(image, setting ? *setting : kDefaultDetectionSize);
    auto result = std::make_shared<FaceDetectionResult>();
    result->faceMask = std::make_shared<MaskImage>(image->size(), 0.0f);
    for (const FaceLandmarks& landmarks : found) {
        result->faces.emplace_back(landmarks);
        drawFaceRegion(result->faceMask, result->faces.back());
    }
    // Built after the loop, since it starts from the face mask with all the outlines drawn.
    result->skinMask = buildSkinMask(result->faces, result->faceMask);
    return result;
}

}  // namespace

FaceDetectionCache::FaceDetectionCache() { cache_.setLimit(kCapacity); }

FaceDetectionCache& FaceDetectionCache::instance() {
    static FaceDetectionCache cache;
    return cache;
}

std::promise<FaceDetectionCache::Record> FaceDetectionCache::get(const std::string& key, std::uint64_t* serial,
                                                                 const std::function<void()>& found) {
    return cache_.lookup(key, true, serial, found);
}

FaceDetectionCache::Record FaceDetectionCache::produce(const std::string& key, std::uint64_t serial,
                                                       std::promise<Record>& promise,
                                                       const std::function<Record()>& compute) {
    return cache_.produce(key, serial, promise, compute);
}

std::vector<std::string> FaceDetectionCache::keys() const { return cache_.keys(); }

std::string faceDetectionKey(const RgbImage& image) { return keyOf(image, false); }

std::shared_ptr<FaceDetectionResult> detectFacesCached(std::shared_ptr<const RgbImage> image) {
    return detectFacesCached(std::move(image), detectFaceLandmarksGray);
}

std::shared_ptr<FaceDetectionResult> detectFacesCached(std::shared_ptr<const RgbImage> image,
                                                       const FaceLandmarksDetector& detect) {
    if (!image || image->width() <= 0 || image->height() <= 0) {
        auto empty = std::make_shared<FaceDetectionResult>();
        const _Size<int> size = image ? image->size() : _Size<int>{0, 0};
        empty->faceMask = zeroMask(size);
        empty->skinMask = std::make_shared<MaskImage>(*empty->faceMask);
        return empty;
    }
    const std::string key = keyOf(*image, true);
    FaceDetectionCache& cache = FaceDetectionCache::instance();
    std::uint64_t serial = 0;
    // Waiting for another thread's pending detection happens inside get(), and its failure is
    // thrown here, outside the try block, so it is not taken for a miss.
    std::promise<FaceDetectionCache::Record> promise = cache.get(key, &serial);
    try {
        FaceDetectionCache::Record hit = promise.get_future().get();
        LogComment("Cache hit! ");
        return hit;
    } catch (const std::future_error&) {
        // The cache took the future of a new entry: this thread computes it.
    }
    LogComment("Cache miss! ");
    // The lambda borrows image and detect by reference, which works because produce() runs it
    // before returning.
    return cache.produce(key, serial, promise, [&] { return computeResult(image, detect); });
}

}  // namespace vusk
