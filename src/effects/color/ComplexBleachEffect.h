// "Complex Bleach": a bleached, high-contrast look in three steps per pixel:
// local contrast steered by a smoothed luminance plane, a colour step baked
// into a 33^3 table (brightness curve, saturation, an overlay of each colour
// with its own luminance) and a mix with the untouched input by "Amount".
// The plane is computed in the background and kept per region and image
// size; a changed second input or clearCache() drops the kept planes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "effects/BakedTableEffect.h"
#include "filters/FutureCache.h"
#include "filters/RegionKey.h"

namespace vusk {

// The values the five sliders derive.
struct BleachSettings {
    float amount = 0.0f;      // a: the mix with the input, 0..1
    float contrast = 0.0f;    // c: the overlay's weight, 0.2..1
    float local = 0.0f;       // l: local contrast, 0..3
    float brightness = 0.0f;  // b: the brightness curve's steepness, -2..2
    float saturation = 1.0f;  // s: 0..1.2
    float normaliser = 1.0f;  // k: makes the brightness curve end at 1
};
BleachSettings bleachSettings(const EffectParameters& parameters);

// The table's colour for one grid colour.
PixelRGB<float> bleachColor(const BleachSettings& settings, PixelRGB<float> colour);

// A 64-bit fingerprint of the pixels (FNV-1a of every channel's bits, -0 read
// as +0, combined pixel by pixel); 0x811c9dc5 for an image without pixels.
std::uint64_t imageContentHash(const _ImageData<PixelRGB<float>>& image);

class ComplexBleachEffect : public BakedTableEffect {
public:
    // The detail-boosted luminance plane of a region.
    struct cached_t {
        std::shared_ptr<_ImageData<float>> plane;
    };
    static constexpr std::size_t kPlaneCacheCapacity = 5;
    using PlaneCache = FutureCache<RegionKey, cached_t, kPlaneCacheCapacity>;

    ComplexBleachEffect();
    ~ComplexBleachEffect() override;

    void clearCache() override;
    bool processImage(EffectCallContext& ctx) override;
    std::vector<Parameter> defaultParameters() const override;

    // The detail-boosted luminance plane of input (runs on the cache's
    // background task).
    static cached_t makeCachedPlane(const _ImageData<PixelRGB<float>>& input, float ratio);
    // Doubles the plane's detail above its edge-preserving smoothing, whose
    // radius is 2.25 % of the whole picture's width (ratio: the whole width
    // over the region's).
    static void enhanceLocalContrast(float* plane, int width, int height, float ratio);

    // Each plane computed counts as Work::PlaneComputation of the effect.
    const PlaneCache& planeCache() const { return *planeCache_; }

private:
    // Guards the fingerprint together with the flush it decides.
    std::mutex fingerprintMutex_;
    std::uint64_t secondInputHash_ = 0;
    std::unique_ptr<PlaneCache> planeCache_;
};

}  // namespace vusk
