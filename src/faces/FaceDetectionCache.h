// The faces of recently seen developed images with their face and skin
// masks, for the skin softener that asks again on every parameter change.
//
// The cache keeps the results of the last 16 distinct images, keyed by a
// SHA3-256 digest of the image's default thumbnail (the image itself when no
// thumbnail can be made) together with the image's width and height, so that
// flat images of different sizes never share masks of the wrong size. The
// first asker of a key detects and publishes; later askers of that key wait
// for it (outside the cache's lock, so other images' hits are served
// meanwhile) and receive the same result object. Entries leave oldest
// first; a hit does not make an entry younger. A failed computation gives
// its exception to the waiters of that moment and leaves the cache, so the
// next request computes afresh.
#pragma once

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "core/Detections.h"
#include "core/ImageData.h"
#include "core/MaskImage.h"
#include "faces/FaceRecord.h"
#include "filters/ResultCache.h"

namespace vusk {

// One developed image's faces. Shared by every requester of that image and
// read-only once published.
struct FaceDetectionResult {
    // The size of the detected image; 0 outside faces, soft inside each outline.
    std::shared_ptr<MaskImage> faceMask;
    // faceMask without the eyes, the outer lips and the eyebrows.
    std::shared_ptr<MaskImage> skinMask;
    // In detection order, in the detected image's coordinates.
    FaceList faces;
};

class FaceDetectionCache {
public:
    using Record = std::shared_ptr<FaceDetectionResult>;

    static constexpr std::uint64_t kCapacity = 16;

    static FaceDetectionCache& instance();

    FaceDetectionCache(const FaceDetectionCache&) = delete;
    FaceDetectionCache& operator=(const FaceDetectionCache&) = delete;

    // On a hit the promise already holds the cached result (after waiting for
    // a pending one of that key alone; a failure is thrown instead). On
    // a miss the new entry has taken the promise's future, so taking it again
    // throws std::future_error, and the caller must fulfil the promise through
    // produce(). serial (when given) names the entry for produce(); found
    // (when given) is told when a hit has found its entry, before it waits
    // (ResultCache::lookup).
    std::promise<Record> get(const std::string& key, std::uint64_t* serial = nullptr,
                             const std::function<void()>& found = {});

    // The producer's side of a miss: fulfils promise with compute()'s result;
    // when compute throws, the waiters get the exception, the entry leaves the
    // cache and the exception passes on.
    Record produce(const std::string& key, std::uint64_t serial, std::promise<Record>& promise,
                   const std::function<Record()>& compute);

    // The keys held, oldest first.
    std::vector<std::string> keys() const;

private:
    FaceDetectionCache();

    ResultCache<FaceDetectionResult> cache_;
};

// Finds the landmark sets of an image whose longer side is brought to size
// (0 or less: the image's own size), in the image's coordinates.
using FaceLandmarksDetector =
    std::function<std::vector<FaceLandmarks>(std::shared_ptr<const _ImageData<PixelRGB<float>>>, int size)>;

// The cache key of an image: 64 lower-case hexadecimal characters.
std::string faceDetectionKey(const _ImageData<PixelRGB<float>>& image);

// The image's faces and masks, from the cache or detected with
// detectFaceLandmarksGray at "FaceDetection.size" (800). Never null when it
// returns; exceptions of the detection pass to the caller. A null or empty
// image gives an empty result with empty masks, uncached.
std::shared_ptr<FaceDetectionResult> detectFacesCached(std::shared_ptr<const _ImageData<PixelRGB<float>>> image);
// The same with another detector.
std::shared_ptr<FaceDetectionResult> detectFacesCached(std::shared_ptr<const _ImageData<PixelRGB<float>>> image,
                                                       const FaceLandmarksDetector& detect);

}  // namespace vusk
