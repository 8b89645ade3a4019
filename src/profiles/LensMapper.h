// The lens correction of one image, built from its lens profile and shooting
// values: where a corrected point lies in the captured image, where each
// colour channel is sampled, and the vignetting gain. A mapper is not changed
// after construction, so pixel loops call it from many threads.
#pragma once

#include <array>
#include <memory>

#include "profiles/LensDatabase.h"

namespace vusk {

class LensCorrection {
public:
    virtual ~LensCorrection() = default;
    // Replaces a point of the corrected image, zoomed by `scale` about the
    // optical centre, by the captured point whose colour it shows.
    virtual void mapPoint(float& x, float& y, float scale) const = 0;
    virtual bool hasChromaticAberration() const = 0;
    // Replaces the point at which channel 0 (red), 1 (green) or 2 (blue) is
    // sampled; leaves it while aberration correction is off.
    virtual void mapChannelPoint(float& x, float& y, int channel) const = 0;
    virtual float vignettingGain(float x, float y) const = 0;
};

class LensMapper : public LensCorrection {
public:
    // Focal lengths in millimetres, focus distance in metres and aperture as
    // f-number (0 or less: unknown); width and height are the pixel size of
    // the image whose coordinates the operations take.
    LensMapper(std::shared_ptr<LensProfile> profile, float focalLen, float focalLen35mm, float focusDist,
               float aperture, bool vignetteOnly, int width, int height);

    void mapPoint(float& x, float& y, float scale) const override;
    bool hasChromaticAberration() const override { return caEnabled; }
    void mapChannelPoint(float& x, float& y, int channel) const override;
    float vignettingGain(float x, float y) const override;

private:
    bool caEnabled = false;
    LensModelParams model;
    std::array<LensModelParams, 3> channelModels;
    bool isFisheye = false;
};

// Chooses the frames bracketing the shooting values and blends their models
// of the kind into out0 (aberration: red, green, blue into out0..out2).
// Answers false, leaving the outputs, when no frame has a usable model.
bool interpolateLensModel(const LensProfile& profile, LensModelKind kind, float focalLen, float focusDist,
                          float aperture, LensModelParams* out0, LensModelParams* out1 = nullptr,
                          LensModelParams* out2 = nullptr);

// Places a model in the pixel frame of an image of width x height taken at the
// given focal lengths on a camera of the profile's sensor format factor.
void fitToImage(LensModelParams& model, float sensorFormatFactor, float focalLen, float focalLen35mm, int width,
                int height);

}  // namespace vusk
