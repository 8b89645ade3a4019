/*
 * Casts light rays in polar form around the sun's position and blends them and the sun over the
 * input. run reads settings and sliders, draws the random numbers from the seed, and has
 * computeRaysMap build one brightness profile per angle and resample these into a map, on a scaled
 * whole picture when only a region is rendered. SunPainter then adds the disc, and the map is laid
 * over that result last. The map must be complete before the output is touched, since input and
 * output may share their pixels.
 */
#include "effects/rays/SunLightRaysGenerator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <limits>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>

#include <tbb/parallel_for.h>

#include "color/ImageDataResample.h"
#include "core/PowLut.h"
#include "filters/BoxFilter.h"
#include "filters/ColorTemperature.h"
#include "filters/PixelLoops.h"
#include "io/Image.h"
#include "io/ImageMetadata.h"
#include "processing/BlendModes.h"
#include "processing/ImageTransformSettings.h"

namespace vusk {

namespace {

constexpr double kPi = 3.14159265358979323846;

// A key of the tree, its default when absent or unreadable.
template <typename T>
T key(const PropertyTree& tree, const char* name, T fallback) {
    try {
        const boost::optional<T> v = tree.get_optional<T>(name);
        return v ? *v : fallback;
    } catch (const boost::property_tree::ptree_error&) {
        return fallback;
    }
}

// Tells an absent parameter from one set to 0, which sunRaysWorkingValues needs to fall back to
// the settings tree.
std::optional<float> parameter(const EffectParameters& parameters, const char* name) {
    const Parameter* p = findParameter(parameters, name);
    return p ? std::optional<float>(p->value()) : std::nullopt;
}

float clamp01(float v) { return std::min(std::max(v, 0.0f), 1.0f); }

float screenBlend(float top, float base) { return top + base - top * base; }

// Normal numbers of mean 0.5 and the spread of the uniform distribution, by
// the polar method: made in pairs, the second kept for the next request.
class PolarNormal {
public:
    float operator()(std::mt19937& engine) {
        if (hasSpare_) {
            hasSpare_ = false;
            return kMean + kSpread * spare_;
        }
        float u, v, s;
        // Points outside the unit circle are drawn again, and so is the centre, whose logarithm is
        // infinite. u = 0.6, v = 0 gives s = 0.36, m = 2.38 and the result 0.5 + 0.289 * 1.43 =
        // 0.91; results are not limited to 0..1.
        do {
            u = 2.0f * uniform(engine) - 1.0f;
            v = 2.0f * uniform(engine) - 1.0f;
            s = u * u + v * v;
        } while (s >= 1.0f || s == 0.0f);
        const float m = std::sqrt(-2.0f * std::log(s) / s);
        spare_ = v * m;
        hasSpare_ = true;
        return kMean + kSpread * u * m;
    }

    // One 32-bit draw over 2^32.
    static float uniform(std::mt19937& engine) {
        return static_cast<float>(static_cast<double>(engine()) / 4294967296.0);
    }

private:
    static constexpr float kMean = 0.5f;
    static constexpr float kSpread = 0.28867513f;  // 1 / sqrt(12)
    bool hasSpare_ = false;
    float spare_ = 0.0f;
};

std::mutex& runLock() {
    static std::mutex lock;
    return lock;
}

// Separate from runLock, which a run may hold while it writes a dump: taking the same mutex again
// would block it for good.
std::mutex& dumpLock() {
    static std::mutex lock;
    return lock;
}

int roundHalfAway(double v) { return static_cast<int>(std::round(v)); }

// Keeps 0, c and 1 in place and bends each side of c by the power. With c = 0.5 and p = 0.2, x =
// 0.25 rises to 0.435 and 0.75 falls to 0.565. A pivot at either end would divide by zero, so x
// returns unchanged.
float pivotPowerCurve(float c, float p, float x) {
    if (c < 0.00001f || c > 0.99999f || std::fabs(p - 1.0f) < 0.00001f) return x;
    if (x >= c) return c + (1.0f - c) * (1.0f - std::pow((1.0f - x) / (1.0f - c), p));
    return c * std::pow(x / c, p);
}

float pivotArcCurve(float c, float p, float x) {
    if (c < 0.00001f || c > 0.99999f || std::fabs(p - 1.0f) < 0.00001f) return x;
    if (x >= c) {
        const float u = (x - c) / (1.0f - c) * (p - 1.0f);
        return c + (1.0f - c) * (std::sqrt(std::max(1.0f - u * u + 2.0f * p * u, 0.0f)) - 1.0f) / (p - 1.0f);
    }
    const float u = (c - x) / c * (p - 1.0f);
    return c - c * (std::sqrt(std::max(1.0f - u * u + 2.0f * p * u, 0.0f)) - 1.0f) / (p - 1.0f);
}

// The working size: the crop's when the layer is cropped, else the canvas.
_Size<int> workingSizeOf(const std::shared_ptr<const EffectAdditionalSettings>& additional) {
    // A size of 0 x 0 makes run copy the input through.
    if (!additional || !additional->transformSettings) return {0, 0};
    const ImageTransformSettings& t = *additional->transformSettings;
    const _Rect<int> crop = t.crop.getCropRect();
    if (isFloatEqual(t.crop.getRotation(), 0.0f) && crop == _Rect<int>{}) return t.canvasSize;
    return {crop.width, crop.height};
}

}  // namespace

SunRaysWorkingValues sunRaysWorkingValues(const EffectParameters& p, const PropertyTree& s) {
    SunRaysWorkingValues v;
    v.sunX = getParameterValue(p, "X") * 0.01f;
    v.sunY = getParameterValue(p, "Y") * 0.01f;
    // A fraction of the working width: slider 40 with the default factor 2 gives 0.008, about 16
    // pixels of 2000.
    v.sunRadius = getParameterValue(p, "Sun Radius") * 0.0001f * key(s, "sun_max_radius", 2.0f);
    const float length = getParameterValue(p, "Rays Length");
    // Two slopes that meet at 0.2 for slider 50, the upper half rising faster: 65 gives 0.32 of
    // the width, 100 gives 0.6.
    v.rayLength = length < 50.0f ? length * 0.0036f + 0.02f : (length - 50.0f) * 0.008f + 0.2f;
    const float look = getParameterValue(p, "Look");
    v.look = look < 50.0f ? look * 0.011f + 0.1f : (look - 50.0f) * 0.005f + 0.65f;
    v.baseCount = static_cast<int>(mapParameterValue(p, "Rays Number", 20.0f, 100.0f, 50.0f));
    // Slider 100 gives 2^32, which does not fit 32 bits; the step over a 64-bit integer makes it
    // wrap to seed 0, the same as slider 0.
    v.seed = static_cast<std::uint32_t>(
        static_cast<std::int64_t>(static_cast<double>(getParameterValue(p, "Randomize")) * 0.01 * 4294967296.0));
    v.opacity = getParameterValue(p, "Rays Opacity") * 0.01f * key(s, "max_rays_amount", 2.0f);
    v.raysWarmth = getParameterValue(p, "Rays Warmth") * 0.01f;

    // A parameter wins over the settings key. Only the parameter is converted: the key's value and
    // the fallback are already in working units.
    const auto pick = [&](const char* name, auto convert, const char* keyName, float fallback) {
        const std::optional<float> value = parameter(p, name);
        return value ? convert(*value) : key(s, keyName, fallback);
    };
    // Penetration 40 gives threshold 0.6. The lower limit keeps it from 0, as brightness is
    // divided by it.
    v.sunThreshold = parameter(p, "Sun Penetration")
                         ? std::max(1.0f - *parameter(p, "Sun Penetration") * 0.01f, 0.00001f)
                         : key(s, "sun_threshold", 0.5f);
    if (const auto t = parameter(p, "Rays Threshold")) {
        v.raysThreshold = *t * 0.01f;
    } else {
        // A negative key, which is also the default, means that the rays follow the sun's
        // threshold.
        v.raysThreshold = key(s, "rays_threshold", -1.0f);
        if (v.raysThreshold < 0.0f) v.raysThreshold = v.sunThreshold;
    }
    v.raysThreshold = std::clamp(v.raysThreshold, 0.00001f, 1.0f);
    v.sunWarmth = parameter(p, "Sun Warmth") ? *parameter(p, "Sun Warmth") * 0.01f
                                             : key(s, "sun_warmth_ratio", 1.5f) * v.raysWarmth;
    const auto hundredth = [](float x) { return x * 0.01f; };
    v.glowAmount = pick("Sun Glow Amount", hundredth, "sun_glow_amount", 0.75f);
    // The glow radius is in multiples of the sun radius: slider 70 gives 1.5 * 70 * 0.1 = 10.5.
    const float c = key(s, "sun_glow_radius_coefficient", 1.5f);
    v.glowRadius = parameter(p, "Sun Glow Radius") ? c * *parameter(p, "Sun Glow Radius") * 0.1f
                                                   : key(s, "sun_glow_radius", 0.75f) * c;
    v.lengthVariance = pick("Rays Length Variance", hundredth, "ray_length_randomness", 0.3f);
    // Exponential: 100 gives 1, a ray for each pixel of the widest circle, and 72.5 gives about
    // the default 0.11.
    v.raysCountCoefficient = pick(
        "Quality", [](float x) { return std::exp(x * 0.08f - 8.0f); }, "rays_num_coefficient", 0.11f);
    v.crownThickness = pick("Crown thickness", hundredth, "crown_thickness", 0.15f);
    v.burnAmount = pick("Sun Burn Amount", hundredth, "sun_burn_amount", 2.0f);
    v.burnRadius = pick(
        "Sun Burn Radius", [](float x) { return x * 0.005f; }, "sun_burn_radius", 0.001f);
    v.artefactsAmount = pick("Lens Artefacts Amount", hundredth, "sun_artefacts_amount", 0.4f);
    v.artefactsInnerRadius = pick(
        "Sun artefacts inner radius", [](float x) { return x; }, "sun_artefacts_inner_radius", 3.0f);
    v.randomness = pick("Randomness", hundredth, "randomness", 0.25f);
    return v;
}

// Segment i runs from y[i] to the next value, the last one back to y[0]. For y = 1, 0, 0, 0 the
// second derivatives are -4.5, 3, -1.5, 3, and the first segment has the coefficients 1, 0, -2.25,
// 1.25. An empty input gives no segments.
std::vector<PeriodicSplineSegment> buildPeriodicCubicSpline(const std::vector<float>& y) {
    const std::size_t m = y.size();
    std::vector<PeriodicSplineSegment> segments(m);
    if (m == 0) return segments;
    if (m < 3) {
        // Too few points for the cyclic system: straight segments.
        for (std::size_t i = 0; i < m; ++i) segments[i] = {y[i], y[(i + 1) % m] - y[i], 0.0f, 0.0f};
        return segments;
    }
    // M[i-1] + 4 M[i] + M[i+1] = 6 (y[i-1] - 2 y[i] + y[i+1]), cyclic, by
    // Sherman-Morrison on the tridiagonal matrix with corners folded in.
    const auto solve = [m](std::vector<double> rhs) {
        std::vector<double> diag(m, 4.0), upper(m, 1.0);
        // The two cyclic corner ones are taken out of the matrix; that lowers both end diagonals
        // from 4 to 3, and the correction with corner below puts them back.
        diag[0] = 3.0;
        diag[m - 1] = 3.0;
        for (std::size_t i = 1; i < m; ++i) {
            const double w = 1.0 / diag[i - 1];
            diag[i] -= w * upper[i - 1];
            rhs[i] -= w * rhs[i - 1];
        }
        std::vector<double> x(m);
        x[m - 1] = rhs[m - 1] / diag[m - 1];
        for (std::size_t i = m - 1; i-- > 0;) x[i] = (rhs[i] - upper[i] * x[i + 1]) / diag[i];
        return x;
    };
    std::vector<double> rhs(m), corner(m, 0.0);
    for (std::size_t i = 0; i < m; ++i)
        rhs[i] = 6.0 * (static_cast<double>(y[(i + m - 1) % m]) - 2.0 * y[i] + y[(i + 1) % m]);
    corner[0] = 1.0;
    corner[m - 1] = 1.0;
    const std::vector<double> x = solve(rhs), z = solve(corner);
    const double k = (x[0] + x[m - 1]) / (1.0 + z[0] + z[m - 1]);
    std::vector<double> second(m);
    for (std::size_t i = 0; i < m; ++i) second[i] = x[i] - z[i] * k;
    for (std::size_t i = 0; i < m; ++i) {
        const std::size_t j = (i + 1) % m;
        const double c = second[i] / 2.0, cNext = second[j] / 2.0;
        const double d = (cNext - c) / 3.0;
        // Chosen so that the four coefficients add up to y[j]: the segment ends where the next
        // begins.
        const double b = static_cast<double>(y[j]) - y[i] - c - d;
        segments[i] = {y[i], static_cast<float>(b), static_cast<float>(c), static_cast<float>(d)};
    }
    return segments;
}

// Equal seed, count and settings give equal numbers, so a picture rendered again or in parts keeps
// its pattern. With the default coefficient a count of 50 gives 50 brightness numbers and 12
// lengths.
RayNumbers rayNumbers(std::uint32_t seed, int count, const PropertyTree& settings) {
    RayNumbers numbers;
    const int n = std::max(count, 1);
    // At least one length number: the interpolation steps through them.
    const auto m = std::max<unsigned>(
        1u, static_cast<unsigned>(static_cast<float>(n) * key(settings, "random_length_numbers_coefficient", 0.25f)));
    numbers.brightness.resize(static_cast<std::size_t>(n));
    numbers.lengths.resize(m);
    std::mt19937 engine(seed);
    PolarNormal normal;
    const bool normalBrightness = key(settings, "normal_brightness_distribution", false);
    for (float& b : numbers.brightness) b = normalBrightness ? normal(engine) : PolarNormal::uniform(engine);
    // The second seed makes the lengths independent of how many brightness numbers were drawn. One
    // exception: normal keeps its spare over the reseed, so with normal brightness and an odd
    // count the first normal length stems from the old stream.
    engine.seed(~seed);
    const bool normalLength = key(settings, "normal_length_distribution", true);
    for (float& l : numbers.lengths) l = normalLength ? normal(engine) : PolarNormal::uniform(engine);
    return numbers;
}

// Soft light and screen are each mixed in by opacity, then look blends from the first to the
// second. Both soft-light branches give a at b = 0.5. Below that soft light darkens: a = 0.5, b =
// 0, opacity 0.8, look 0.65 gives 0.3 and 0.5, together 0.43.
float softLightScreenMix(float a, float b, float opacity, float look) {
    const float soft = b >= 0.5f ? std::sqrt(std::max(a, 0.0f)) * (2.0f * b - 1.0f) + 2.0f * a * (1.0f - b)
                                 : a * a * (1.0f - 2.0f * b) + 2.0f * a * b;
    const float s1 = a + (soft - a) * opacity;
    const float s2 = a + ((a + b - a * b) - a) * opacity;
    return s1 + (s2 - s1) * look;
}

void SunLightRaysGenerator::readSettings() {
    const PropertyTree& s = owner_.effectSettings();
    verboseLevel_ = key(s, "verbose_level", key(settings(), "verbose_level", 0));
    showIntermediate_ = key(s, "show_intermediate_result", 0);
    debugDir_ = key(s, "debug_output_dir", key(settings(), "debug_output_dir", std::string()));
    cache_.setLimit(key<std::uint64_t>(s, "rays_source_cache_limit", 2));
}

std::shared_ptr<ImageDataRGBf> SunLightRaysGenerator::raySource(const EffectCallContext& ctx, _Size<int> working,
                                                                float scale) {
    const _Size<int> scaled{roundHalfAway(working.width * static_cast<double>(scale)),
                            roundHalfAway(working.height * static_cast<double>(scale))};
    const std::shared_ptr<Image> image = ctx.image;
    // The build holds the image by value, so the picture lives as long as the build may be called.
    // A failed scaling throws, and the cache keeps no entry for it.
    const auto build = [image, scaled]() -> RaysSourceCache::Source {
        auto resized = image->resize(scaled, {}, true);
        if (!resized) throw std::runtime_error("the picture could not be scaled for the rays");
        return resized->copy();
    };
    std::string id;
    if (const auto metadata = image->metadata()) {
        id = metadata->properties.get<std::string>("file_hash", "");
        if (id.empty()) id = metadata->properties.get<std::string>("file_id", "");
    }
    // Without an identity two pictures of one size would share a key, so nothing is cached.
    if (id.empty()) return build();
    // The geometry belongs to the key: another crop or size needs another source.
    const std::string cacheKey = id + " " + std::to_string(scaled.width) + "x" + std::to_string(scaled.height);
    bool hit = false;
    auto source = cache_.get(cacheKey, build, hit);
    if (verboseLevel_ >= 2) std::printf(hit ? "Cache hit!\n" : "Cache miss!\n");
    return source;
}

void SunLightRaysGenerator::writeBrightnessDump(const std::vector<float>& numbers,
                                                const std::vector<float>& perRay) const {
    if (verboseLevel_ < 3 || debugDir_.empty()) return;
    std::lock_guard lock(dumpLock());
    char name[4096];
    std::ostringstream first;
    first << numbers.front();
    std::snprintf(name, sizeof name, "%s/random_brightnes_numbers_%s_%d", debugDir_.c_str(), first.str().c_str(),
                  static_cast<int>(perRay.size()));
    std::ofstream out(name, std::ios::trunc);
    if (!out) return;
    for (float v : perRay) out << v << " ";
}

// Works in two stages: each ray walks outward from the sun in steps of one pixel and stores its
// strength by distance; then the map's pixels mix the two nearest rays at the two nearest
// distances.
std::shared_ptr<ImageDataFloat> SunLightRaysGenerator::computeRaysMap(const ImageDataRGBf& source,
                                                                      const SunRaysWorkingValues& v,
                                                                      const RayNumbers& numbers) {
    const PropertyTree& s = owner_.effectSettings();
    const int w = source.width();
    const int h = source.height();
    const float sunPx = static_cast<float>(w - 1) * v.sunX;
    const float sunPy = static_cast<float>(h - 1) * v.sunY;
    const float lengthPx = static_cast<float>(w) * v.rayLength;
    const double farthest = std::sqrt(std::max(std::pow(w - sunPx, 2.0f), sunPx * sunPx) +
                                      std::max(std::pow(h - sunPy, 2.0f), sunPy * sunPy));
    // One ray per pixel of the circle through the farthest corner, times the coefficient, with 16
    // as the least: a distance of 1400 and 0.11 give 967 rays.
    int n = static_cast<int>(std::trunc(std::trunc(farthest) * 2.0 * kPi * v.raysCountCoefficient));
    if (n < 17) n = 16;
    lastRayCount_ = n;
    const float step = static_cast<float>(2.0 * kPi / n);
    if (verboseLevel_ >= 2)
        std::printf("  rays_num_coefficient = %f\n  rays_num = %d\n", static_cast<double>(v.raysCountCoefficient), n);

    // The crown: about 1 within its thickness, falling to 0 beyond it.
    const float smooth = key(s, "crown_shape_smoothness", 0.05f);
    const float thickness = std::max(static_cast<float>(w) * v.crownThickness, 1.0f);
    // The table ends where the curve has fallen to about 1 / 1000. With w = 1600 and the default
    // values, thickness is 240 and the table holds 323 entries.
    const auto crownLength = static_cast<std::size_t>((1.0f + smooth * std::log(998.99994f)) * thickness + 1.0f);
    std::vector<float> crown(crownLength);
    for (std::size_t j = 0; j < crownLength; ++j)
        crown[j] = 1.0f / (1.0f + std::exp((static_cast<float>(j) / thickness - 1.0f) / smooth));

    // Every ray's own brightness, from the periodic spline of the numbers.
    const auto spline = buildPeriodicCubicSpline(numbers.brightness);
    const int m = static_cast<int>(numbers.brightness.size());
    std::vector<float> perRay(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(n) * static_cast<float>(m);
        const int k = static_cast<int>(std::floor(t));
        perRay[static_cast<std::size_t>(i)] = spline[static_cast<std::size_t>(k % m)].at(t - static_cast<float>(k));
    }
    writeBrightnessDump(numbers.brightness, perRay);

    const float edge = key(s, "ray_edge_smoothness", 0.15f);
    const float thresholdSmooth = key(s, "threshold_smoothness", 0.1f);
    const float tip = key(s, "ray_tip_smoothness", 0.4f);
    const float spread = key(s, "length_randomness_coefficient", 1.5f);
    const int method = key(s, "brightness_correction_method", 1);
    const float power = key(s, "brightness_correction_power", 0.2f);
    const PowLut correction(power, key<std::uint64_t>(settings(), "default_lut_size", 4096),
                            key(settings(), "default_lut_interpolate", true));

    const PixelRGB<float>* px = source.data();
    const auto brightness = [&](int x, int y) {
        if (x < 0 || y < 0 || x >= w || y >= h) return 0.0f;
        const PixelRGB<float>& p = px[static_cast<std::size_t>(y) * w + x];
        return (p.r + p.g + 2.0f * p.b) / 4.0f;
    };
    const auto bilinear = [&](float x, float y) {
        const float fx = std::floor(x), fy = std::floor(y);
        const int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
        const float ax = x - fx, ay = y - fy;
        float sum = 0.0f;
        const float weights[4] = {(1 - ax) * (1 - ay), ax * (1 - ay), (1 - ax) * ay, ax * ay};
        const int offsets[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
        for (int t = 0; t < 4; ++t)
            if (weights[t] != 0.0f) sum += weights[t] * brightness(ix + offsets[t][0], iy + offsets[t][1]);
        return sum;
    };
    const int lengthCount = static_cast<int>(numbers.lengths.size());
    // Steps softly from one length number to the next: at the default edge 0.15 a quarter of the
    // way takes just 3% of the difference, the middle takes half. Neighbouring rays therefore come
    // in groups of similar length.
    const auto rayLength = [&](int i) {
        const float t = static_cast<float>(lengthCount) * static_cast<float>(i) / static_cast<float>(n);
        const int k = static_cast<int>(std::floor(t));
        const float f = t - static_cast<float>(k);
        const float weight = 1.0f / (std::exp((1.0f - 2.0f * f) / edge) + 1.0f);
        const float a = numbers.lengths[static_cast<std::size_t>(k % lengthCount)];
        const float b = numbers.lengths[static_cast<std::size_t>((k + 1) % lengthCount)];
        return a + weight * (b - a);
    };
    const int sunIx = static_cast<int>(sunPx), sunIy = static_cast<int>(sunPy);
    // Distance from the sun to the picture border along angle, lengthened a little by step. An
    // axis the ray hardly moves on counts as infinitely far. From a sun outside the picture, a ray
    // that points away gives a negative distance.
    const auto borderDistance = [&](float angle) {
        const float c = std::cos(angle), sn = std::sin(angle);
        const float inf = std::numeric_limits<float>::infinity();
        const float tx = std::fabs(c) > 0.00001f ? static_cast<float>(c > 0 ? w - sunIx - 1 : -sunIx) / c : inf;
        const float ty = std::fabs(sn) > 0.00001f ? static_cast<float>(sn > 0 ? h - sunIy - 1 : -sunIy) / sn : inf;
        return std::min(tx, ty) * (1.0f + step);
    };

    std::vector<std::vector<float>> profiles(static_cast<std::size_t>(n));
    const float theta = v.raysThreshold;
    const float rho = v.randomness;
    tbb::parallel_for(0, n, [&](int i) {
        const float a = static_cast<float>(i) * step;
        const float ca = std::cos(a), sa = std::sin(a);
        // At least one step, which the centre value below needs. The neighbours' angles count too,
        // so that a ray beside a corner reaches as far as the corner.
        int steps = 1;
        for (int j = i - 1; j <= i + 1; ++j) {
            const float t = borderDistance(static_cast<float>(j) * step);
            if (std::isfinite(t)) steps = std::max(steps, static_cast<int>(std::ceil(t)) + 1);
        }
        std::vector<float>& profile = profiles[static_cast<std::size_t>(i)];
        profile.assign(static_cast<std::size_t>(steps), 0.0f);
        // With the defaults the factor is 1 + 0.9 * (number - 0.5): 0 gives 0.55, 1 gives 1.45.
        // Normal numbers can fall far lower, hence the floor of 0.01.
        const float li = lengthPx * std::max(0.01f, 1.0f + v.lengthVariance * 2.0f * spread * (rayLength(i) - 0.5f));
        // fade grows by a constant factor instead of needing a new exponential per step. For a li
        // of many pixels it reaches about 1 after li steps, which halves the ray; tip sets how
        // abruptly it ends.
        float fade = std::exp(-1.0f / tip);
        const float growth = 1.0f + 1.0f / (tip * li);
        float collected = 0.0f;
        const float beta = perRay[static_cast<std::size_t>(i)];
        for (int k = 1; k <= steps; ++k) {
            const float lum = bilinear(sunPx + static_cast<float>(k) * ca, sunPy + static_cast<float>(k) * sa);
            const float value = std::max(0.0f, rho * beta + (1.0f - rho) * lum);
            // Light is gathered only along the crown; further out collected stays as it is. A
            // value equal to theta counts half, and 0 next to nothing.
            if (static_cast<std::size_t>(k) < crown.size())
                collected += value / (1.0f + std::exp((1.0f - value / theta) / thresholdSmooth)) *
                             crown[static_cast<std::size_t>(k)];
            fade *= growth;
            // The ray weakens over bright places: with method 1 and power 0.2, a brightness of 0.5
            // gives about 0.87 and 1 gives 0. Methods other than 1 to 3 leave it as it is.
            const float x = clamp01(1.0f - lum);
            float corr = 1.0f;
            if (method == 1)
                corr = correction.pow(x);
            else if (method == 2)
                corr = pivotArcCurve(0.5f, power, x);
            else if (method == 3)
                corr = pivotPowerCurve(0.5f, power, x);
            profile[static_cast<std::size_t>(k - 1)] = collected / (1.0f + fade) * corr;
        }
    });

    // At the sun itself there is no angle, so the mean over the first entries of all rays stands
    // there.
    double centre = 0.0;
    for (const auto& profile : profiles) centre += profile.front();
    const float centreValue = static_cast<float>(centre / n);
    auto map = std::make_shared<ImageDataFloat>(_Size<int>(w, h), MASK_DATA);
    float* out = map->data();
    forEachRow(h, [&](int y) {
        for (int x = 0; x < w; ++x) {
            const float dx = static_cast<float>(x) - sunPx, dy = static_cast<float>(y) - sunPy;
            float value;
            if (std::round(dx) == 0.0f && std::round(dy) == 0.0f) {
                value = centreValue;
            } else {
                // The angle counted in rays, negative above the sun; tap wraps it, so that ray -1
                // is ray n - 1. Entry 0 of a profile is distance 1, hence dist - 1, and distances
                // past the end repeat the last entry.
                const float u = std::atan2(dy, dx) / step;
                const float r = std::hypot(dx, dy);
                const float fu = std::floor(u), fr = std::floor(r);
                const int iu = static_cast<int>(fu), ir = static_cast<int>(fr);
                const float au = u - fu, ar = r - fr;
                const auto tap = [&](int ray, int dist) {
                    const auto& profile = profiles[static_cast<std::size_t>(((ray % n) + n) % n)];
                    const int last = static_cast<int>(profile.size()) - 1;
                    return profile[static_cast<std::size_t>(std::clamp(dist - 1, 0, last))];
                };
                value = 0.0f;
                const float weights[4] = {(1 - au) * (1 - ar), au * (1 - ar), (1 - au) * ar, au * ar};
                const int offsets[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
                for (int t = 0; t < 4; ++t)
                    if (weights[t] != 0.0f) value += weights[t] * tap(iu + offsets[t][0], ir + offsets[t][1]);
            }
            out[static_cast<std::size_t>(y) * w + x] = value;
        }
    });
    return map;
}

namespace {

// The sun painted over the box around it: crown, glow, burn and lens
// artefacts, composited with screen blends (or shown alone for debugging).
struct SunPainter {
    // The first three members are references: the painter must not outlive what run passes in.
    const PropertyTree& s;
    const SunRaysWorkingValues& v;
    const RayNumbers& numbers;
    PixelRGB<float> raysGains, sunGains;
    _Size<int> working;
    _Rect<int> region;
    // 0 paints over the picture; 1, 2 and 3 show crown, glow and artefacts alone on black.
    int show;

    // Both images must have the same size. The first pass has read the whole box from in before
    // the second writes to out, so the two may share their pixels while show is 0.
    void paint(const ImageDataRGBf& in, ImageDataRGBf& out) const {
        const int outW = out.width(), outH = out.height();
        const float W1 = static_cast<float>(working.width - 1), H1 = static_cast<float>(working.height - 1);
        // A region one pixel wide or high has nothing to scale against.
        const float scaleX =
            region.width > 1 ? static_cast<float>(outW - 1) / static_cast<float>(region.width - 1) : 1.0f;
        const float scaleY =
            region.height > 1 ? static_cast<float>(outH - 1) / static_cast<float>(region.height - 1) : 1.0f;
        const float rx = static_cast<float>(region.x), ry = static_cast<float>(region.y);
        // Working pixels minus the region's corner, then scaled: in a width of 2001, X at 30% is
        // 600; a region that starts at 100 and is shown at half size puts it at 250.
        const float cx = (W1 * v.sunX - rx) * scaleX;
        const float cy = (H1 * v.sunY - ry) * scaleY;
        const float radius = scaleX * v.sunRadius * W1;
        const float crownRandomness = key(s, "sun_crown_randomness", 1.0f);
        const float crownThickness = key(s, "sun_crown_thickness", 1.0f);
        const float artefactLength = key(s, "sun_artefact_length", 5.0f);
        // Half the side of the box as a share of the width, large enough for the widest part. The
        // defaults give 13 for the crown, 42 for the glow and 20 for the artefacts; 42 * 0.008 is
        // a third of the width.
        const float extent = std::max({(crownRandomness + 1.0f) * crownThickness * 6.0f + 1.0f, v.glowRadius * 4.0f,
                                       artefactLength * 4.0f}) *
                             v.sunRadius;
        const int x0 = static_cast<int>(((v.sunX - extent) * W1 - rx) * scaleX);
        const int y0 = static_cast<int>((H1 * v.sunY - extent * W1 - ry) * scaleY);
        const int x1 = static_cast<int>(((v.sunX + extent) * W1 - rx) * scaleX);
        const int y1 = static_cast<int>((H1 * v.sunY + extent * W1 - ry) * scaleY);
        const int boxW = x1 - x0 + 1, boxH = y1 - y0 + 1;
        if (boxW <= 0 || boxH <= 0 || !(radius > 0.0f)) return;
        const std::size_t area = static_cast<std::size_t>(boxW) * static_cast<std::size_t>(boxH);

        // The crown's angular pattern: the numbers smoothed around the circle.
        const std::vector<float>& b = numbers.brightness;
        const int count = static_cast<int>(b.size());
        const float kernel[5] = {0.06542056f, 0.24299066f, 0.38317758f, 0.24299066f, 0.06542056f};
        std::vector<float> smoothed(b.size());
        for (int i = 0; i < count; ++i) {
            float sum = 0.0f;
            for (int k = -2; k <= 2; ++k)
                sum += kernel[k + 2] * b[static_cast<std::size_t>(((i + k) % count + count) % count)];
            smoothed[static_cast<std::size_t>(i)] = sum;
        }
        const auto pattern = buildPeriodicCubicSpline(smoothed);
        // The first number turns the star of spikes, so another seed can give another angle.
        const double phi = static_cast<double>(smoothed.front()) * kPi / 2.0;
        const std::uint64_t lutSize =
            key(s, "disable_lut", false)
                ? 0
                : key<std::uint64_t>(s, "lut_size", key<std::uint64_t>(settings(), "default_lut_size", 4096));
        const PowLut spikes(key(s, "sun_artefacts_angular_power", 12.0f), lutSize, key(s, "lut_interpolate", true));
        const float thresholdSmooth = key(s, "sun_threshold_smoothness", 0.1f);
        const int spikeCount = key(s, "sun_artefact_count", 8);
        const float innerDecay = key(s, "sun_artefact_inner_decay", 0.2f);
        const float angleParam = key(s, "sun_artefact_length_angle_param", 5.0f);

        std::vector<float> crown(area), artefacts(area), glow(area), burn(area), scratch(area);
        const PixelRGB<float>* src = in.data();
        forEachRow(boxH, [&](int row) {
            for (int col = 0; col < boxW; ++col) {
                const std::size_t i = static_cast<std::size_t>(row) * boxW + col;
                const int px = x0 + col, py = y0 + row;
                // The box may reach beyond the output; those places stay dark but keep their room,
                // so the blurs need no special case.
                if (px < 0 || py < 0 || px >= outW || py >= outH) {
                    crown[i] = artefacts[i] = 0.0f;
                    continue;
                }
                const float dx = static_cast<float>(px) - cx, dy = static_cast<float>(py) - cy;
                const float r = std::hypot(dx, dy);
                const float theta = r > 0.00001f ? std::atan2(dy, dx) : 0.0f;
                const double t = (static_cast<double>(theta) / (2.0 * kPi) + 1.0) * count;
                const double kf = std::floor(t);
                const int k = static_cast<int>(kf);
                const float variation =
                    pattern[static_cast<std::size_t>(((k % count) + count) % count)].at(static_cast<float>(t - kf)) *
                    crownRandomness;
                // 0 on the disc itself, then the distance from its edge in radii, stretched by the
                // pattern. At 3 radii d is 2 and the crown 3 * exp(-2) = 0.41; a variation of 1
                // halves d and gives 0.74.
                const float d = std::max(r / radius - 1.0f, 0.0f) / crownThickness / (variation + 1.0f);
                const PixelRGB<float>& p = src[static_cast<std::size_t>(py) * outW + px];
                const float lum = (p.r + p.g + 2.0f * p.b) / 4.0f;
                // The second factor lets the picture hide the sun: a place as bright as the
                // threshold shows half of it, a black one almost nothing.
                crown[i] =
                    (1.0f + d) * std::exp(-d) / (1.0f + std::exp((1.0f - lum / v.sunThreshold) / thresholdSmooth));
                // The squared sine has spikeCount peaks round the circle, and the power narrows
                // them: 0.9 falls to 0.28 at power 12.
                const float sine = std::sin(static_cast<float>((theta + phi) * spikeCount * 0.5));
                const float spike = spikes.pow(sine * sine);
                const float ring = (1.0f - (1.0f - spike) / angleParam) * radius * artefactLength;
                const float g = std::exp(-0.5f * std::pow((r - ring) / ring, 2.0f));
                artefacts[i] =
                    g * spike / (1.0f + std::exp((1.0f - r / (radius * v.artefactsInnerRadius)) / innerDecay));
            }
        });

        const int glowRadius = static_cast<int>(std::ceil(radius * v.glowRadius));
        if (glowRadius >= 1) {
            // Three box passes come close to a Gaussian. They go back and forth between glow and
            // scratch, and the odd number leaves the result in glow.
            boxFilter(glow.data(), crown.data(), boxW, boxH, glowRadius);
            boxFilter(scratch.data(), glow.data(), boxW, boxH, glowRadius);
            boxFilter(glow.data(), scratch.data(), boxW, boxH, glowRadius);
        } else {
            glow = crown;
        }
        const int burnRadius = std::max(static_cast<int>(std::ceil(scaleX * W1 * v.burnRadius)), 0);
        boxFilter(burn.data(), crown.data(), boxW, boxH, burnRadius);
        boxFilter(scratch.data(), burn.data(), boxW, boxH, burnRadius);
        boxFilter(burn.data(), scratch.data(), boxW, boxH, burnRadius);
        float maxGlow = 0.0f;
        // Ties the artefacts to the light that is there: with the sun hidden, glow and artefacts
        // both fade out.
        for (float g : glow) maxGlow = std::max(maxGlow, g);

        PixelRGB<float>* dst = out.data();
        if (show != 0) std::fill(dst, dst + out.area(), PixelRGB<float>(0.0f));
        // A wider blur thins the crown out, so the factor grows with the radius: 10.5 and amount
        // 0.6 give (11.025 + 1) * 0.6 = 7.2.
        const float glowScale =
            (v.glowRadius * v.glowRadius * key(s, "sun_glow_coefficient", 0.1f) + 1.0f) * v.glowAmount;
        const float artScale = maxGlow * v.artefactsAmount * glowScale;
        const float burnReminder = key(s, "sun_burn_reminder", 0.5f);
        const float sunCoefficient = key(s, "sun_coefficient", 1.1f);
        const PixelRGB<float> sunColour{sunCoefficient * sunGains.r, sunCoefficient * sunGains.g,
                                        sunCoefficient * sunGains.b};
        forEachRow(boxH, [&](int row) {
            for (int col = 0; col < boxW; ++col) {
                const int px = x0 + col, py = y0 + row;
                if (px < 0 || py < 0 || px >= outW || py >= outH) continue;
                const std::size_t i = static_cast<std::size_t>(row) * boxW + col;
                PixelRGB<float>& o = dst[static_cast<std::size_t>(py) * outW + px];
                if (show == 1) {
                    o = PixelRGB<float>(crown[i]);
                } else if (show == 2) {
                    o = PixelRGB<float>(glow[i] * glowScale);
                } else if (show == 3) {
                    o = PixelRGB<float>(artefacts[i] * artScale);
                } else {
                    // What is left of the burn after part of the crown is taken off lies mostly
                    // around the disc: with factors 0.5 and 2, burn 0.3 without crown gives 0.6,
                    // burn 0.6 on the full crown 0.2.
                    const float burnValue = clamp01((burn[i] - crown[i] * burnReminder) * v.burnAmount);
                    const float art = clamp01(artefacts[i] * artScale);
                    const float glowValue = clamp01(glow[i] * glowScale);
                    const PixelRGB<float> base = show == 0 ? o : src[static_cast<std::size_t>(py) * outW + px];
                    // The order counts: glow and artefacts go on the picture first, then crown and
                    // burn on that result. Each pair is joined by the screen formula rather than
                    // added.
                    blendPixel(&raysGains, &base, &o, glowValue + art - glowValue * art, screenBlend);
                    blendPixel(&sunColour, &o, &o, crown[i] + burnValue - crown[i] * burnValue, screenBlend);
                }
            }
        });
    }
};

PixelRGB<float> gainsOf(float slider) {
    float g[3];
    sliderToWhiteBalanceGains(slider, g);
    return {g[0], g[1], g[2]};
}

}  // namespace

// Returns true on all its paths; a failed picture scaling comes out as an exception. Missing
// images or unequal sizes end the run with the output untouched.
bool SunLightRaysGenerator::run(EffectCallContext& ctx) {
    if (!ctx.inImage || !ctx.outImage || ctx.inImage->size() != ctx.outImage->size()) return true;
    readSettings();
    const PropertyTree& s = owner_.effectSettings();
    std::unique_lock<std::mutex> serial;
    if (key(s, "disable_parallel_processing", false)) serial = std::unique_lock<std::mutex>(runLock());

    const SunRaysWorkingValues v = sunRaysWorkingValues(owner_.parameters(), s);
    const ImageDataRGBf& in = *ctx.inImage;
    if (verboseLevel_ >= 2) std::printf("Running SunLightRaysEffect on %d x %d image\n", in.width(), in.height());
    const RayNumbers numbers = rayNumbers(v.seed, v.baseCount, s);

    _Size<int> working = workingSizeOf(owner_.additionalSettings());
    // Nothing to lay the rays out on: the input passes.
    if (working.width <= 0 || working.height <= 0 || in.width() <= 0 || in.height() <= 0) {
        in.copyTo(ctx.outImage);
        return true;
    }
    _Rect<int> region = ctx.rect;
    std::shared_ptr<const ImageDataRGBf> source = ctx.inImage;
    float scale = 1.0f;
    bool whole = region == _Rect<int>{0, 0, working.width, working.height};
    if (!whole && !ctx.image) {
        // Without the picture there is no whole to cast the rays on: the
        // input stands for it.
        working = in.size();
        region = in.rect();
        whole = true;
    }
    if (!whole) {
        if (verboseLevel_ >= 1) std::printf("Using full image for rays generation!\n");
        // Fits the shorter side into 1200 and the longer into 1600, enlarging small pictures too:
        // 6000 x 4000 gives 0.267 and 1600 x 1067, 800 x 600 gives 2. The size follows from the
        // whole picture, not from the region.
        scale = std::min(1200.0f / static_cast<float>(std::min(working.width, working.height)),
                         1600.0f / static_cast<float>(std::max(working.width, working.height)));
        source = raySource(ctx, working, scale);
    }
    auto map = computeRaysMap(*source, v, numbers);
    // At scale 0.267 a region that starts at 3000 and is 1500 wide becomes 800 and 400. The clamps
    // keep at least one pixel inside the map after rounding.
    if (source != ctx.inImage) {
        // The region's part of the whole map, clipped to it.
        const int mx = std::clamp(roundHalfAway(region.x * static_cast<double>(scale)), 0, map->width() - 1);
        const int my = std::clamp(roundHalfAway(region.y * static_cast<double>(scale)), 0, map->height() - 1);
        const int mw = std::clamp(roundHalfAway(region.width * static_cast<double>(scale)), 1, map->width() - mx);
        const int mh = std::clamp(roundHalfAway(region.height * static_cast<double>(scale)), 1, map->height() - my);
        map = map->copy({mx, my, mw, mh});
    }
    if (map->size() != in.size()) {
        auto scaled = resized(*map, in.size(), {}, true);
        if (scaled) map = scaled;
    }
    // In place the rays map and the sun's box have read the input already;
    // only a view of one intermediate paints over what it reads after.
    const bool inPlace = in.data() == ctx.outImage->data();
    std::shared_ptr<const ImageDataRGBf> kept;
    if (inPlace && v.sunRadius != 0.0f && showIntermediate_ != 0) kept = in.copy({});
    if (!inPlace) in.copyTo(ctx.outImage);
    ImageDataRGBf& out = *ctx.outImage;
    const PixelRGB<float> raysGains = gainsOf(v.raysWarmth);
    // Radius 0 skips the sun, and with it the intermediate views; the rays are still laid on.
    if (v.sunRadius != 0.0f) {
        SunPainter{s, v, numbers, raysGains, gainsOf(v.sunWarmth), working, region, showIntermediate_}.paint(
            kept ? *kept : in, out);
        if (showIntermediate_ != 0) return true;
    }
    if (map->size() != out.size()) return true;

    const float* rays = map->data();
    const std::size_t n = out.area();
    float maxRays = 0.0f;
    for (std::size_t i = 0; i < n; ++i) maxRays = std::max(maxRays, rays[i]);
    // Scales the map so that its brightest value becomes (1 - threshold)^0.3 with the default
    // power, about 0.76 for a threshold of 0.6.
    const float factor = std::pow(1.0f - v.raysThreshold, key(s, "rays_penetration_power", 0.3f)) / maxRays;
    // A map without light (a white frame) or a factor that is not a number
    // would turn every pixel into NaN.
    if (!(maxRays > 0.0f) || !std::isfinite(factor)) return true;
    PixelRGB<float>* dst = out.data();
    forEachPixelIndex(out.width(), out.height(), [&](std::int64_t i) {
        const float m = factor * rays[i];
        PixelRGB<float>& o = dst[i];
        o = {softLightScreenMix(o.r, m * raysGains.r, v.opacity, v.look),
             softLightScreenMix(o.g, m * raysGains.g, v.opacity, v.look),
             softLightScreenMix(o.b, m * raysGains.b, v.opacity, v.look)};
    });
    return true;
}

}  // namespace vusk
