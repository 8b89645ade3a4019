/*
 * Decides whether a skin mask is computed afresh or shared through the cache. getSkinMask has
 * skinMaskKey digest the thumbnail, region and request, then hands the key and a computing
 * callback to SkinMaskCache::get. The pixels given to the callback are not digested, so thumbnail
 * and region must stand for them. readRunSettings sets the limit of the cache the caller passes
 * in.
 */
#include "faces/SkinMaskCache.h"

#include <cstring>
#include <iostream>

#include "core/Sha3.h"

namespace vusk {

std::shared_ptr<MaskImage> SkinMaskCache::get(const std::string& key,
                                              const std::function<std::shared_ptr<MaskImage>()>& compute,
                                              int verboseLevel) {
    // On a miss, found still carries the serial and promise of this lookup, and produce needs both
    // together with the same key.
    auto found = cache_.find(key);
    if (found.record) {
        if (verboseLevel >= 1) std::cout << "Mask cache hit\n";
        return found.record;
    }
    if (verboseLevel >= 1) std::cout << "Mask cache miss\n";
    return cache_.produce(key, found.serial, found.promise, compute);
}

std::string skinMaskKey(const SkinMaskRequest& request, const _ImageData<PixelRGB<float>>& secondInput,
                        _Rect<int> region) {
    Sha3 sha(256);
    sha.add(secondInput.data(), secondInput.sizeInBytes());
    // Little-endian values in this order; the host's order is little-endian.
    unsigned char block[36];
    // Copied to 32 bits so that each 4-byte memcpy below reads a whole value.
    const std::int32_t source = request.maskSource, height = request.height, width = request.width;
    // 12 bytes and six times 4 fill the 36 exactly; another value needs a larger block and its own
    // offset.
    std::memcpy(block, request.smoothness, 12);
    std::memcpy(block + 12, &request.exclusionRange, 4);
    std::memcpy(block + 16, &request.colorRange, 4);
    std::memcpy(block + 20, &source, 4);
    std::memcpy(block + 24, &request.portraitSize, 4);
    std::memcpy(block + 28, &height, 4);
    std::memcpy(block + 32, &width, 4);
    sha.add(block, sizeof block);
    // The second input is the whole canvas's thumbnail: two regions of one
    // size would share a mask without their place on the canvas.
    const std::int32_t place[4] = {region.x, region.y, region.width, region.height};
    sha.add(place, sizeof place);
    sha.add(request.included.data(), request.included.size() * sizeof(PixelRGB<float>));
    sha.add(request.excluded.data(), request.excluded.size() * sizeof(PixelRGB<float>));
    return sha.getHash();
}

std::shared_ptr<MaskImage> getSkinMask(SkinMaskCache& cache, const SkinMaskRequest& request,
                                       const PixelRGB<float>* pixels, const EffectCallContext& ctx, bool exportMode) {
    // This path neither reads the cache nor adds to it.
    if (!ctx.inThumbnail || exportMode) return computeSkinColorMask(request, pixels);
    return cache.get(
        skinMaskKey(request, *ctx.inThumbnail, ctx.rect), [&] { return computeSkinColorMask(request, pixels); },
        request.verboseLevel);
}

int readRunSettings(const PropertyTree& settings, SkinMaskCache& cache) {
    const int verbose = settings.get<int>("verbose_level", 0);
    // Kept signed so that the test below sees a negative value; converted directly, -1 would
    // become 2^64 - 1.
    const int limit = settings.get<int>("mask_cache_limit", static_cast<int>(SkinMaskCache::kDefaultLimit));
    // A negative limit keeps nothing, as 0 does.
    cache.setLimit(limit > 0 ? static_cast<std::uint64_t>(limit) : 0);
    return verbose;
}

}  // namespace vusk
