// Whites and blacks levels: "Whites" lifts or lowers the brightest tones,
// "Blacks" the darkest, through the shadow and highlight tone curves. Where
// the curves bend depends on the median luminance of the pass's developed
// image, measured once per source.
#pragma once

#include <memory>
#include <mutex>

#include "processing/Effect.h"

namespace vusk {

class BlackWhiteEffect : public Effect {
public:
    BlackWhiteEffect();
    ~BlackWhiteEffect() override;

    // Forgets the measured level, so the next run measures again.
    void clearCache() override;
    bool processImage(EffectCallContext& ctx) override;
    bool writesInPlace() const override { return true; }
    std::vector<Parameter> defaultParameters() const override;

    // The level in use: the median luminance in 0..255/256, or -1 before the
    // first measurement.
    float luminanceLevel() const;

    // Measures the level on the pass's developed image now (unless it was
    // measured on it already), for a run in place whose steps before this
    // one write over that image.
    void measureDevelopedLevel();

private:
    // The level of source, measured on a source not measured before.
    float levelOf(const std::shared_ptr<const _ImageData<PixelRGB<float>>>& source);

    mutable std::mutex levelMutex_;
    float luminanceLevel_ = -1.0f;
    // The image the level was measured on; another image is measured afresh.
    std::weak_ptr<const _ImageData<PixelRGB<float>>> measuredImage_;
};

}  // namespace vusk
