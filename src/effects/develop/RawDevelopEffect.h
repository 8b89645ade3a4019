// Develops the linear camera image of a raw layer: white balance, the camera
// profile and the tone settings through the raw develop pipeline. Images
// without raw camera data pass through unchanged.
#pragma once

#include <memory>

#include "processing/Effect.h"

namespace vusk {

class DenoiseCache;
class RawImageDevelop;
struct SarvikExifData;

class RawDevelopEffect : public Effect {
public:
    RawDevelopEffect();
    ~RawDevelopEffect() override;

    // A fresh pipeline: settings at their defaults, stage caches empty.
    void clearCache() override;
    bool processImage(EffectCallContext& ctx) override;
    // Also with the luminosity denoise, which then needs one full-size
    // image beside the picture, as it does apart.
    bool writesInPlace() const override;
    // Temperature and tint default to the as-shot values of the context image.
    std::vector<Parameter> defaultParameters() const override;
    // A custom camera profile (a path in the "Texture" data) that is missing
    // or cannot be read as one.
    std::string parameterProblem() override;
    // Raw data is developed even with every parameter at its default.
    bool isNeedProcessing() const override { return true; }

    const DenoiseCache& denoiseCache() const { return *denoiseCache_; }

private:
    // Settles the record's camera profile from the "Texture" optional data:
    // a path names a custom profile file, a float list the camera's own.
    // Why a named file cannot serve, else empty.
    std::string chooseCameraProfile(const SarvikExifData& record);
    bool processDelegated(EffectCallContext& ctx);

    std::unique_ptr<RawImageDevelop> rawDevelop_;
    std::unique_ptr<DenoiseCache> denoiseCache_;
    // The develop composite for inputs without raw data to develop yet.
    std::shared_ptr<Effect> delegate_;
};

// The value of the delegate's parameter p for this effect's parameter q:
// linear between the ranges, but logarithmic for "Temperature", through
// (q.min, -100), (q.default, 0) and (q.max, 100).
float delegateParameterValue(const Parameter& p, const Parameter& q);

// The four denoise values of the raw develop effects' sliders.
struct RawDenoiseValues {
    float luminosity, color, denoise, boost;
};
RawDenoiseValues rawDenoiseValues(const EffectParameters& parameters);

// The raw develop effects' denoise of working for the region, through cache;
// working holds the result afterwards. Nothing happens with luminosity 0,
// whatever the other three values are.
void denoiseRawWorkingImage(DenoiseCache& cache, const RawDenoiseValues& values, const _Rect<int>& region,
                            bool cacheEnabled, const std::shared_ptr<_ImageData<PixelRGB<float>>>& working);

}  // namespace vusk
