#include "effects/develop/DenoiseCache.h"

#include "color/ColorConversions.h"
#include "core/BufferDigest.h"
#include "effects/denoise/DenoiseLaplacian.h"
#include "filters/PixelLoops.h"

namespace vusk {

namespace {

// Every channel of every pixel through f, on all cores.
template <typename F>
void mapChannels(_ImageData<PixelRGB<float>>& image, F f) {
    float* data = reinterpret_cast<float*>(image.data());
    static_assert(sizeof(PixelRGB<float>) == 3 * sizeof(float));
    forEachPixelRun(image.width(), image.height(), [&](std::int64_t begin, std::int64_t end) {
        for (std::int64_t i = begin * 3; i < end * 3; ++i) data[i] = f(data[i]);
    });
}

}  // namespace

std::shared_future<std::shared_ptr<std::shared_ptr<DenoiseCache::Image>>> DenoiseCache::get(
    const DenoiseKey& key, Job job, const std::shared_ptr<Image>& image, float luminosity, float color, float denoise,
    float boost, float scale) {
    return cache_.call(
        key, job, image, [](const std::shared_ptr<Image>& i) { return i->copy(); }, luminosity, color, denoise, boost,
        scale);
}

DenoiseKey denoiseKey(const _Rect<int>& region, const _ImageData<PixelRGB<float>>& image, float luminosity, float color,
                      float denoise, float boost) {
    Sha3 sha;
    addBandDigests(sha, image.data(), image.sizeInBytes());
    return {region, image.size(), luminosity, color, denoise, boost, sha.getHash()};
}

std::shared_ptr<_ImageData<PixelRGB<float>>> denoiseRawLinear(std::shared_ptr<_ImageData<PixelRGB<float>>> image,
                                                              float luminosity, float color, float denoise, float boost,
                                                              float scale) {
    mapChannels(*image, [](float v) { return linearToSrgb(v); });
    denoiseLaplacian(image, image, luminosity, color, denoise, boost, scale);
    mapChannels(*image, [](float v) { return srgbToLinear(v); });
    return image;
}

}  // namespace vusk
