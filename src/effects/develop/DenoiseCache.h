// The denoise of raw linear data and the cache of its background results,
// shared by the raw develop effect and the raw develop denoise effect.
#pragma once

#include <future>
#include <memory>
#include <string>
#include <vector>

#include "core/ImageData.h"
#include "filters/StageCache.h"

namespace vusk {

// The region, the working image's size, the four denoise values and the
// digest of the source pixels: a slider move or new pixels never take an
// earlier result.
struct DenoiseKey {
    _Rect<int> region{};
    _Size<int> imageSize{};
    float luminosity = 0.0f, color = 0.0f, denoise = 0.0f, boost = 0.0f;
    std::string pixelsDigest;
    bool operator==(const DenoiseKey&) const = default;
};

// The five most recently used denoise results, least recently used out; a
// disabled cache empties itself at the next request. A failed job is never
// kept: its waiters get the exception and the next request denoises again.
class DenoiseCache {
public:
    using Image = _ImageData<PixelRGB<float>>;
    using Job = std::shared_ptr<Image> (*)(std::shared_ptr<Image>, float, float, float, float, float);
    static constexpr std::size_t kCapacity = 5;

    void setEnabled(bool enabled) { cache_.setEnabled(enabled); }
    void clear() { cache_.clear(); }
    std::vector<DenoiseKey> keys() const { return cache_.keys(); }

    // The denoised image of image for the key: an earlier result when one is
    // kept, otherwise job run on its own thread (on a copy of image while the
    // cache keeps its results, so the caller's image may change meanwhile).
    std::shared_future<std::shared_ptr<std::shared_ptr<Image>>> get(const DenoiseKey& key, Job job,
                                                                    const std::shared_ptr<Image>& image,
                                                                    float luminosity, float color, float denoise,
                                                                    float boost, float scale);

private:
    StageCache<DenoiseKey, std::shared_ptr<Image>, kCapacity> cache_;
};

// The key of a request for image (its pixels are digested on all cores).
DenoiseKey denoiseKey(const _Rect<int>& region, const _ImageData<PixelRGB<float>>& image, float luminosity, float color,
                      float denoise, float boost);

// Denoises linear data in place, in the sRGB-encoded domain the denoiser is
// tuned for, and returns the same image.
std::shared_ptr<_ImageData<PixelRGB<float>>> denoiseRawLinear(std::shared_ptr<_ImageData<PixelRGB<float>>> image,
                                                              float luminosity, float color, float denoise, float boost,
                                                              float scale);

// What denoiseRawLinear makes of a copy of source, bit for bit, written into
// target without that copy: encoded (source's size, not target; it may be
// source, which is then overwritten) takes the sRGB-encoded pixels the
// denoiser reads, and the pyramid's finest level is built in target, which
// may be source.
void denoiseRawLinearInto(const _ImageData<PixelRGB<float>>& source,
                          const std::shared_ptr<_ImageData<PixelRGB<float>>>& encoded,
                          std::shared_ptr<_ImageData<PixelRGB<float>>>& target, float luminosity, float color,
                          float denoise, float boost, float scale);

}  // namespace vusk
