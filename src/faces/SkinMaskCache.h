// The skin softener's cache of its last few skin masks, keyed by a digest of
// the canvas thumbnail, the run's region and the values the mask depends on.
// A preview is recomputed after every slider move and most moves leave the
// mask as it was. First in, first out (a hit does not make an entry
// younger); concurrent runs that need one mask share one computation; a
// failed computation is handed to its waiters and never kept.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/MaskImage.h"
#include "faces/SkinColorModel.h"
#include "filters/ResultCache.h"

namespace vusk {

class SkinMaskCache {
public:
    static constexpr std::uint64_t kDefaultLimit = 4;

    SkinMaskCache() { cache_.setLimit(kDefaultLimit); }

    // The mask of key: the cached one, or compute()'s result, kept. Prints
    // "Mask cache hit" or "Mask cache miss" at verbose level 1 or more.
    std::shared_ptr<MaskImage> get(const std::string& key, const std::function<std::shared_ptr<MaskImage>()>& compute,
                                   int verboseLevel);
    // At 0 every new entry is dropped at once and every request computes.
    void setLimit(std::uint64_t limit) { cache_.setLimit(limit); }
    std::uint64_t limit() const { return cache_.limit(); }
    void clear() { cache_.clear(); }
    std::vector<std::string> keys() const { return cache_.keys(); }

private:
    ResultCache<MaskImage> cache_;
};

// SHA3-256 of the second input's pixels, the mask values (smoothness,
// exclusion range, colour range, mask source, portrait size, the run's
// height and width), the run's region on the canvas and the reference
// colours before any face probe.
std::string skinMaskKey(const SkinMaskRequest& request, const _ImageData<PixelRGB<float>>& secondInput,
                        _Rect<int> region);

// The run's skin mask from pixels: computed without the cache when the call
// has no second input or the processor exports.
std::shared_ptr<MaskImage> getSkinMask(SkinMaskCache& cache, const SkinMaskRequest& request,
                                       const PixelRGB<float>* pixels, const EffectCallContext& ctx, bool exportMode);

// The verbose level ("verbose_level", 0) and the cache limit
// ("mask_cache_limit", 4) of a run.
int readRunSettings(const PropertyTree& settings, SkinMaskCache& cache);

}  // namespace vusk
