// Film grain: white noise fixed to the source pixel it belongs to (the same
// source pixel gets the same noise in every view and at every scale), blurred
// to the grain size, given contrast by a roughness curve and laid over a
// slightly softened copy of the image with a soft-light blend.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/ImageData.h"
#include "processing/Effect.h"

namespace vusk {

class GrainNewEffect : public Effect {
public:
    // The last noise map made for one kind of run, and the key it was made for.
    struct GrainMapCache {
        std::shared_ptr<_ImageData<float>> grain;
        std::string key;
    };

    GrainNewEffect();
    ~GrainNewEffect() override;

    // "Amount" 0 (or NaN) copies the input and touches no noise map. Runs of
    // one effect object take turns: they share the noise maps.
    bool processImage(EffectCallContext& ctx) override;
    // On the cores the grain softens the picture a channel at a time when in
    // place; the OpenCL filter takes a copy.
    bool writesInPlace() const override { return !useOpenCL_; }
    // "Amount" 0..100 (0), "Size" 0..100 (20), "Roughness" 0..100 (30).
    std::vector<Parameter> defaultParameters() const override;

    // Makes sure the entry of the run (with or without a second input) holds
    // the noise map of size for region of a source of sourceSize.
    void prepareGrain(_Size<int> size, _Size<int> sourceSize, const _Rect<int>& region, bool noSecondInput);
    const GrainMapCache& cacheEntry(bool noSecondInput) const {
        return noSecondInput ? cacheWithoutSecondInput_ : cacheWithSecondInput_;
    }
    // How many noise maps this effect has made.
    int grainMapsMade() const { return mapsMade_; }
    bool usesOpenCL() const { return useOpenCL_; }

private:
    bool useOpenCL_ = false;
    GrainMapCache cacheWithSecondInput_;
    GrainMapCache cacheWithoutSecondInput_;
    int mapsMade_ = 0;
    std::mutex runMutex_;
};

// The noise map of size for region of a source of sourceSize, on the cores:
// one getRnd sample per pixel when the map has at least one pixel per source
// pixel, otherwise the mean of the source pixels each map pixel covers.
void makeGrainMap(float* grain, _Size<int> size, _Size<int> sourceSize, const _Rect<int>& region);

// The grain laid over the image on the cores: the noise map blurred by
// grainRadius, stretched to its whole range (a flat map is neutral 0.5),
// bent by the roughness curve, then soft-light blended by amount over the
// input box-filtered by radius trunc(grainRadius * amount) (a window of
// 2r + 1 pixels a side). in may equal out.
void applyGrainOnCores(const PixelRGB<float>* in, PixelRGB<float>* out, const float* grain, _Size<int> size,
                       float amount, float roughness, float grainRadius);

}  // namespace vusk
