// The computation behind the sun light rays: working values from the
// parameters and tuning keys, the random numbers that give every ray its own
// brightness and length, the polar rays map cast from the sun across the
// picture, the sun layers (crown, glow, burn, lens artefacts) and the blend
// of the rays into the output.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/ImageData.h"
#include "effects/rays/RaysSourceCache.h"
#include "frame/Settings.h"
#include "processing/Effect.h"

namespace vusk {

// The values one run works with.
struct SunRaysWorkingValues {
    float sunX = 0, sunY = 0;  // fractions of the working size
    float sunRadius = 0;       // fraction of the working width
    float rayLength = 0;       // fraction of the ray-source width
    float look = 0;
    int baseCount = 0;
    std::uint32_t seed = 0;
    float opacity = 0;
    float raysWarmth = 0;
    float sunThreshold = 0;
    float raysThreshold = 0;
    float sunWarmth = 0;
    float glowAmount = 0;
    float glowRadius = 0;  // in sun radii
    float lengthVariance = 0;
    float raysCountCoefficient = 0;
    float crownThickness = 0;  // fraction of the ray-source width
    float burnAmount = 0;
    float burnRadius = 0;  // fraction of the working width
    float artefactsAmount = 0;
    float artefactsInnerRadius = 0;  // in sun radii
    float randomness = 0;
};

// From the parameter list and the effect's settings tree. The rays threshold
// is kept inside [1e-5, 1]: above 1 its power is not a number, at 0 the
// threshold divides 0 by 0.
SunRaysWorkingValues sunRaysWorkingValues(const EffectParameters& parameters, const PropertyTree& settings);

// The periodic interpolating cubic spline through (i, y[i]): segment i is
// a + b f + c f^2 + d f^3 for f in [0, 1], running from y[i] to y[(i + 1) % m].
struct PeriodicSplineSegment {
    float a, b, c, d;
    float at(float f) const { return a + f * (b + f * (c + f * d)); }
};
std::vector<PeriodicSplineSegment> buildPeriodicCubicSpline(const std::vector<float>& y);

// The random brightness (count numbers) and length numbers of a seed.
struct RayNumbers {
    std::vector<float> brightness;
    std::vector<float> lengths;
};
RayNumbers rayNumbers(std::uint32_t seed, int count, const PropertyTree& settings);

// The soft-light and screen mixes of b onto a at opacity o, mixed by look.
float softLightScreenMix(float a, float b, float opacity, float look);

class SunLightRaysGenerator {
public:
    explicit SunLightRaysGenerator(const Effect& owner) : owner_(owner) {}

    // Paints the sun and the rays into the context's output; always true.
    bool run(EffectCallContext& ctx);

    RaysSourceCache& cache() { return cache_; }
    // The number of rays of the last rays map.
    int lastRayCount() const { return lastRayCount_; }

private:
    void readSettings();
    std::shared_ptr<ImageDataRGBf> raySource(const EffectCallContext& ctx, _Size<int> working, float scale);
    std::shared_ptr<ImageDataFloat> computeRaysMap(const ImageDataRGBf& source, const SunRaysWorkingValues& v,
                                                   const RayNumbers& numbers);
    void writeBrightnessDump(const std::vector<float>& numbers, const std::vector<float>& perRay) const;

    const Effect& owner_;
    int verboseLevel_ = 0;
    int showIntermediate_ = 0;
    std::string debugDir_;
    RaysSourceCache cache_;
    int lastRayCount_ = 0;
};

}  // namespace vusk
