// "Highlights" and "Shadows": darkens or brightens the bright parts and lifts
// or deepens the dark parts of an image. The edge-aware highlight and shadow
// passes are too slow for every slider move, so they run once per region, at
// full strength both ways, on the pass's developed image, and are kept as
// ratio maps; each run only weights those ratios by the sliders.
#pragma once

#include <cstddef>
#include <memory>

#include "filters/DevelopToneBase.h"
#include "filters/FutureCache.h"
#include "filters/RegionKey.h"
#include "processing/Effect.h"

namespace vusk {

class HighlightsEffect : public Effect {
public:
    // The engine: settings.highlights and settings.shadows (each -1..1) are
    // set by the owner before develop().
    class HighlightsShadowsDevelop : public DevelopToneBase {
    public:
        using ImageRGB = _ImageData<PixelRGB<float>>;
        using ConstImage = std::shared_ptr<const ImageRGB>;

        // Per-channel ratios of the highlights pass at +1 and at -1.
        struct cached_t {
            std::shared_ptr<ImageRGB> plus;
            std::shared_ptr<ImageRGB> minus;
        };
        // Luma ratios of the shadows pass at +1 and at -1.
        struct cached_gray_t {
            std::shared_ptr<_ImageData<float>> plus;
            std::shared_ptr<_ImageData<float>> minus;
        };
        static constexpr std::size_t kMapCacheCapacity = 5;
        using HighlightsCache = FutureCache<RegionKey, cached_t, kMapCacheCapacity>;
        using ShadowsCache = FutureCache<RegionKey, cached_gray_t, kMapCacheCapacity>;

        HighlightsShadowsDevelop();
        ~HighlightsShadowsDevelop();

        // Writes into output (of the input's size) the input with the ratio
        // maps of developed's region applied; the maps come from developed
        // and levelSource's brightest level (scanned only when the highlight
        // maps are computed, then kept in `level`). previewScale is the whole
        // image's width over the region's; useCache keeps the maps.
        void develop(const ConstImage& input, const std::shared_ptr<ImageRGB>& output, const ConstImage& developed,
                     const ConstImage& levelSource, const _Rect<int>& region, float previewScale, bool useCache);
        void clearCache();

        // Each map computation started (highlights and shadows apart) counts
        // as Work::Computation of the engine.
        const HighlightsCache& highlightsCache() const { return *highlightsCache_; }
        const ShadowsCache& shadowsCache() const { return *shadowsCache_; }

    private:
        std::unique_ptr<ShadowsCache> shadowsCache_;
        std::unique_ptr<HighlightsCache> highlightsCache_;
    };

    HighlightsEffect();
    ~HighlightsEffect() override;

    void clearCache() override;
    bool processImage(EffectCallContext& ctx) override;
    // "Highlights" and "Shadows", each -100..100, default 0.
    std::vector<Parameter> defaultParameters() const override;

    const HighlightsShadowsDevelop& engine() const { return engine_; }

private:
    HighlightsShadowsDevelop engine_;
};

}  // namespace vusk
