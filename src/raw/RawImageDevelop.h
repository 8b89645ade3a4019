// The raw develop pipeline: a demosaiced image in camera colour goes through
// the camera's DNG colour profile at a white point, the local highlight and
// shadow stages, exposure, the profile's look table and tone curve, the sRGB
// transfer curve and the contrast curve, into linear-primaries TolvaRGB
// (ProPhoto primaries, sRGB transfer curve).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/ImageData.h"
#include "core/Types.h"
#include "filters/DevelopToneBase.h"
#include "filters/StageCache.h"
#include "io/ImageMetadata.h"
#include "profiles/DCPData.h"

namespace vusk {

class RawImageDevelop : public DevelopToneBase {
public:
    // The result of one local tone stage: luminance-ratio maps for the two
    // directions, of the image's size.
    struct cached_t {
        std::shared_ptr<_ImageData<float>> positive;
        std::shared_ptr<_ImageData<float>> negative;
    };

    // The caller's region and the source size: stage results are reused only
    // for the same six numbers.
    struct StageKey {
        _Rect<int> region;
        int width = 0;
        int height = 0;
        bool operator==(const StageKey&) const = default;
    };

    static constexpr std::size_t kStageCacheCapacity = 5;
    using Cache = StageCache<StageKey, cached_t, kStageCacheCapacity>;

    RawImageDevelop() = default;

    // Develops source into target (an image of the source's size, or the
    // source itself). reference steers the highlights stage's white level;
    // scale is the radius scale of the local stages; region is only part of
    // the stage-cache key; useCache keeps and reuses stage results.
    // Without a camera profile in metadata the target is a plain copy.
    void develop(std::shared_ptr<const _ImageData<PixelRGB<float>>> source,
                 std::shared_ptr<_ImageData<PixelRGB<float>>> target,
                 std::shared_ptr<const _ImageData<PixelRGB<float>>> reference, const SarvikExifData& metadata,
                 float scale, _Rect<int> region, bool useCache);

    // The two local tone stages: maps at full strength in both directions.
    static cached_t highlightsStage(std::shared_ptr<const _ImageData<PixelRGB<float>>> image, float scale, float amount,
                                    float whiteLevel);
    static cached_t shadowsStage(std::shared_ptr<const _ImageData<PixelRGB<float>>> image, float scale, float amount);

    Cache shadowsCache;
    Cache highlightsCache;
};

// One pixel through a DNG hue/saturation/value table; the encode and decode
// curves are used only when both are given.
void applyHueSatMap(PixelRGB<float>& pixel, const DCPData::hue_sat_map_t& table, const DCPData::curve_t* encode,
                    const DCPData::curve_t* decode);

// The local tone combine: highlight gain from mapH, then shadow gain from
// mapS (luma taken before the highlight step), each by the amount's magnitude.
void combineLocalTone(_ImageData<PixelRGB<float>>& image, const _ImageData<float>& mapS, const _ImageData<float>& mapH,
                      float shadows, float highlights);

// Raises both colour differences of a pixel by about 10 %.
void applyChromaBoost(PixelRGB<float>& pixel);

// The profile pass on a run: the colour matrix (nine floats, row-major),
// then the white point's hue/saturation map with clamping to [0, 2].
void applyProfileColor(const DCPData& dcp, const std::array<float, 9>& matrix, PixelRGB<float>* pixels,
                       std::size_t count);

// The tone pass on a run: gain 2^(exposure + bias), look table, chroma boost
// for packed profiles, the develop curves and the contrast step.
void applyProfileTone(const DCPData& dcp, const DevelopToneBase& tone, PixelRGB<float>* pixels, std::size_t count);

}  // namespace vusk
