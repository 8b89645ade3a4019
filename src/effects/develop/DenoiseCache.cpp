/*
 * Denoises linear pixels by encoding them to sRGB, running the Laplacian denoiser and decoding the
 * result, either in one image or through a separate buffer for the encoded pixels. denoiseKey
 * identifies a request by its settings and pixel content, and DenoiseCache::get uses such a key to
 * share results between requests.
 */
#include "effects/develop/DenoiseCache.h"

#include "color/ColorConversions.h"
#include "core/BufferDigest.h"
#include "effects/denoise/DenoiseLaplacian.h"
#include "filters/PixelLoops.h"

namespace vusk {

namespace {

// Every channel of every pixel of from through f into to (of from's size,
// may be from), on all cores.
template <typename F>
void mapChannels(const _ImageData<PixelRGB<float>>& from, _ImageData<PixelRGB<float>>& to, F f) {
    const float* in = reinterpret_cast<const float*>(from.data());
    float* out = reinterpret_cast<float*>(to.data());
    static_assert(sizeof(PixelRGB<float>) == 3 * sizeof(float));
    // The runs count pixels, the loop counts floats: pixels 10 to 20 are floats 30 to 59. Each
    // value depends on its own index alone, which lets from and to be the same image and the runs
    // go in parallel.
    forEachPixelRun(from.width(), from.height(), [&](std::int64_t begin, std::int64_t end) {
        for (std::int64_t i = begin * 3; i < end * 3; ++i) out[i] = f(in[i]);
    });
}

constexpr auto encodedSrgb = [](float v) { return linearToSrgb(v); };
constexpr auto decodedSrgb = [](float v) { return srgbToLinear(v); };

}  // namespace

std::shared_future<std::shared_ptr<std::shared_ptr<DenoiseCache::Image>>> DenoiseCache::get(
    const DenoiseKey& key, Job job, const std::shared_ptr<Image>& image, float luminosity, float color, float denoise,
    float boost, float scale) {
    // The lambda makes a deep copy; copying the pointer alone would leave the job reading pixels
    // the caller may change.
    return cache_.call(
        key, job, image, [](const std::shared_ptr<Image>& i) { return i->copy(); }, luminosity, color, denoise, boost,
        scale);
}

DenoiseKey denoiseKey(const _Rect<int>& region, const _ImageData<PixelRGB<float>>& image, float luminosity, float color,
                      float denoise, float boost) {
    Sha3 sha;
    addBandDigests(sha, image.data(), image.sizeInBytes());
    // The size belongs in the key beside the digest, which covers bytes only: a 4 x 2 and a 2 x 4
    // image can hold the same bytes.
    return {region, image.size(), luminosity, color, denoise, boost, sha.getHash()};
}

std::shared_ptr<_ImageData<PixelRGB<float>>> denoiseRawLinear(std::shared_ptr<_ImageData<PixelRGB<float>>> image,
                                                              float luminosity, float color, float denoise, float boost,
                                                              float scale) {
    mapChannels(*image, *image, encodedSrgb);
    denoiseLaplacian(image, image, luminosity, color, denoise, boost, scale);
    mapChannels(*image, *image, decodedSrgb);
    return image;
}

void denoiseRawLinearInto(const _ImageData<PixelRGB<float>>& source,
                          const std::shared_ptr<_ImageData<PixelRGB<float>>>& encoded,
                          std::shared_ptr<_ImageData<PixelRGB<float>>>& target, float luminosity, float color,
                          float denoise, float boost, float scale) {
    // All of source is read here before target is written, which is why target may be source.
    mapChannels(source, *encoded, encodedSrgb);
    denoiseLaplacian(encoded, target, luminosity, color, denoise, boost, scale);
    mapChannels(*target, *target, decodedSrgb);
}

}  // namespace vusk
