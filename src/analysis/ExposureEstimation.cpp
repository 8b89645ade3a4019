/*
 * Derives single strengths for tone adjustments from a float RGB image. One estimator cuts the
 * image into superpixels, fits a line to each one's cumulative luma histogram, then tries rising
 * exposures and keeps the one with the least excess over that line. Another bisects a gain by the
 * score of the line segments it brings out. The remaining two solve for an exposure or hard-light
 * amount pixel by pixel and carry a running minimum. All four estimators return 0 for an empty
 * image.
 */
#include "analysis/ExposureEstimation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "analysis/GuidedBaseTone.h"
#include "analysis/LineSegmentDetector.h"
#include "analysis/SLIC.h"
#include "color/SCurve.h"
#include "core/MemoryManager.h"
#include "filters/GuidedFilter.h"
#include "filters/PixelLoops.h"

namespace vusk {

namespace {

constexpr double kRadiansPerDegree = 0.017453292519943295;
// Filter radii scale with the image: a width of 1000 at a radius scale of 1 gives 22.5.
constexpr float kRadiusPerWidth = 0.0225f;

// Bins of the fit: the cosine of the angle times 256, at most 130.
int fitBins(float rad) {
    // Keeps the line within the histogram's 0 to 255 height, since n * tan(angle) is at most 256 *
    // sin(angle). 80 degrees gives 44 bins, 60 degrees 128, and angles below about 59.5 hit the
    // cap.
    const double c = std::cos(static_cast<double>(rad)) * 256.0;
    return c >= 130.0 ? 130 : static_cast<int>(c);
}

float radians(double degrees) { return static_cast<float>(degrees * kRadiansPerDegree); }

// How far the distribution rises above the line of the fitted angle, past
// the darkest 11 bins.
double excessOverLine(const SuperpixelHistogram& histogram, double angle) {
    const float rad = radians(angle);
    const float slope = std::tan(rad);
    const int n = fitBins(rad);
    double e = 0.0;
    for (int i = 11; i < n; ++i) {
        // The square root lifts low shares, 0.25 counting as 0.5. Parts below the line add
        // nothing, so they cannot offset parts above it.
        const float d = std::sqrt(static_cast<float>(histogram.bins[i])) * 255.0f - static_cast<float>(i) * slope;
        e += d > 0.0f ? d : 0.0f;
    }
    return e;
}

// Needs cumulative bins: the last one is 1 for a superpixel with pixels and 0 for an empty one.
bool hasPixels(const SuperpixelHistogram& histogram) { return histogram.bins[255] > 0.0; }

// Owns the array from segmentSuperpixels and releases it with free to match its malloc. Copying is
// deleted because two owners would free it twice.
struct LabelMap {
    int* labels;
    explicit LabelMap(int* l) : labels(l) {}
    ~LabelMap() { std::free(labels); }
    LabelMap(const LabelMap&) = delete;
    LabelMap& operator=(const LabelMap&) = delete;
};

}  // namespace

int superpixelGridStep(int width, float stepFactor) {
    // A width of 4000 at 0.01 gives 40; a width of 640 gives 6.4 and is raised to 10, as is a NaN
    // step.
    const float step = static_cast<float>(width) * stepFactor;
    // Held in range before the conversion; a step of 10 or less becomes 10.
    if (!(step > 10.0f)) return 10;
    return step < 1.0e9f ? static_cast<int>(step) : 1000000000;
}

// The caller has to release the result with free; an empty image gives nullptr. If the
// segmentation throws, the array is freed before the exception passes on.
int* segmentSuperpixels(const PixelRGB<float>* image, int width, int height, float stepFactor) {
    if (width <= 0 || height <= 0) return nullptr;
    const std::size_t n = static_cast<std::size_t>(width) * height;
    std::vector<std::uint32_t> packed(n);
    forEachPixelIndex(width, height,
                      [&](std::int64_t i) { packed[i] = packSlicPixel(image[i].r, image[i].g, image[i].b); });
    auto* labels = static_cast<int*>(std::malloc(n * sizeof(int)));
    if (!labels) throw std::bad_alloc();
    int labelCount = 0;
    try {
        SLIC slic;
        slic.segmentByStep(packed.data(), width, height, labels, labelCount, superpixelGridStep(width, stepFactor));
    } catch (...) {
        std::free(labels);
        throw;
    }
    return labels;
}

void buildSuperpixelHistograms(std::vector<SuperpixelHistogram>& histograms, int count, int width, int height,
                               const PixelRGB<float>* image, const int* labels) {
    histograms.assign(static_cast<std::size_t>(std::max(count, 0)), SuperpixelHistogram{});
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * width + x;
            const int bin = std::clamp(static_cast<int>(luma(image[i]) * 255.0f), 0, 255);
            const int label = labels[i];
            if (label >= 0 && label < count) histograms[static_cast<std::size_t>(label)].bins[bin] += 1.0;
        }
    for (auto& h : histograms) {
        double total = 0.0;
        for (double c : h.bins) total += c;
        // A superpixel without pixels keeps its zeros rather than 0 / 0.
        if (total <= 0.0) continue;
        // Counts become running shares: 3 and 1 in the first two bins turn into 0.75, then 1 up to
        // bin 255.
        const double inverse = 1.0 / total;
        double running = 0.0;
        for (double& c : h.bins) {
            running += c;
            c = running * inverse;
        }
    }
}

double fitSuperpixelAngle(const SuperpixelHistogram& histogram) {
    double bestError = 1e11, bestAngle = 0.0;
    // Tries whole degrees from 80 down to 1, averaging each error over its own number of bins so
    // that steep and flat lines compare. Equal errors keep the steeper angle. An all-zero
    // histogram is closest to the flattest line and gives 1.
    for (float t = 80.0f; t > 0.0f; t -= 1.0f) {
        const float rad = radians(t);
        const float slope = std::tan(rad);
        const int n = fitBins(rad);
        double e = 0.0;
        for (int i = 0; i < n; ++i) {
            const float d = static_cast<float>(i) * slope - static_cast<float>(histogram.bins[i] * 255.0);
            e += d * d;
        }
        e /= n;
        if (e < bestError || std::isnan(e)) {
            bestError = e;
            bestAngle = t;
        }
    }
    return bestAngle;
}

float superpixelAngleWeight(double angle) {
    // Falls smoothly from 1 at 74 degrees to 0 at 90. The fit stops at 80, where x = 0.375 and the
    // weight is 0.684.
    const float x = clampUnit((static_cast<float>(angle) - 74.0f) * 0.0625f);
    return 1.0f - (3.0f - 2.0f * x) * x * x;
}

float estimateExposureBySuperpixels(const PixelRGB<float>* image, int width, int height, float radiusScale,
                                    float maxAmount) {
    if (width <= 0 || height <= 0) {
        std::printf("best exp: %f\n", 0.0);
        return 0.0f;
    }
    const std::size_t n = static_cast<std::size_t>(width) * height;
    const LabelMap map(segmentSuperpixels(image, width, height, 0.01f));
    const int count = 1 + *std::max_element(map.labels, map.labels + n);
    std::vector<PixelRGB<float>> work(image, image + n);
    std::vector<SuperpixelHistogram> histograms;
    std::vector<SuperpixelExposureFit> fits(static_cast<std::size_t>(count));
    buildSuperpixelHistograms(histograms, count, width, height, work.data(), map.labels);
    // The angles come from the unadjusted image and stay fixed, so all trials are judged against
    // the same line.
    for (int s = 0; s < count; ++s) fits[s].angle = fitSuperpixelAngle(histograms[s]);
    std::vector<bool> present(static_cast<std::size_t>(count));
    for (int s = 0; s < count; ++s) present[s] = hasPixels(histograms[s]);

    if (maxAmount > 0.0f) {
        const float step = maxAmount * 0.05f;
        float v = 0.0f;
        do {
            // Each trial starts from the original image, so exposures do not pile up. The labels
            // are reused, which keeps superpixels comparable between trials.
            applyLocalExposure(image, work.data(), width, height, v, radiusScale);
            buildSuperpixelHistograms(histograms, count, width, height, work.data(), map.labels);
            for (int s = 0; s < count; ++s) {
                const double e = excessOverLine(histograms[s], fits[s].angle);
                // Exposures rise from 0, so the strict comparison keeps the smallest of equally
                // good ones.
                if (e < fits[s].error) {
                    fits[s].error = e;
                    fits[s].value = v;
                }
            }
            v = v + step;
        } while (v < maxAmount);
    }

    float acc = 0.0f;
    int counted = 0;
    for (int s = 0; s < count; ++s) {
        if (!present[s]) continue;
        // The sum is later divided by the number of superpixels, not by the weights, so steep fits
        // pull the result down: 0.4 at weight 1 and 0.4 at 0.684 give 0.337.
        acc = static_cast<float>(static_cast<double>(superpixelAngleWeight(fits[s].angle)) * fits[s].value + acc);
        ++counted;
    }
    const float result = counted > 0 ? acc / static_cast<float>(counted) : 0.0f;
    std::printf("best exp: %f\n", static_cast<double>(result));
    return result;
}

double scoreLineSegments(int n, float* gained, const float* lumaPlane, int width, int height, float gain) {
    if (n <= 0 || width <= 0 || height <= 0) return 0.0;
    forEachPixelIndex(width, height,
                      [&](std::int64_t i) { gained[i] = analysis::applySCurveGain(lumaPlane[i], gain, 0.9f, 0.5f); });
    float* segments = nullptr;
    const int count = detectLineSegmentsGray(gained, width, height, &segments, 1.0f);
    double widths = 0.0;
    for (int k = 0; k < count; ++k) {
        // Each segment takes five floats and the fifth is scored. Values 1 and 2 give 2 * (1 + 4)
        // = 10, so more segments and larger values both raise the score.
        const float w = segments[5 * k + 4];
        widths += w * w;
    }
    if (segments) MemoryManager::instance()->free(reinterpret_cast<unsigned char*>(segments));
    return static_cast<double>(count) * widths;
}

float lineSegmentGainStrength(float gain, float gainScale) {
    float r = gain - 1.0f;
    // A gain of 1.2 at gainScale 1 becomes 0.2 * 2.5 = 0.5. Below 1 the difference is negative and
    // stays unscaled.
    if (gain >= 1.0f) r = r * 2.5f * gainScale;
    return clampUnit(r);
}

float estimateLineSegmentGain(const PixelRGB<float>* image, int width, int height, float gainScale) {
    // The detector's pixel count is 32 bits wide.
    if (width <= 0 || height <= 0 || static_cast<std::int64_t>(width) * height > 0x7FFFFFFF) return 0.0f;
    const int n = width * height;
    std::vector<float> lumaPlane(static_cast<std::size_t>(n)), gained(lumaPlane.size());
    computeLuma(image, lumaPlane.data(), width, height);
    float lo = 0.85f, hi = 1.75f, m = lo;
    // Compares the score at mid with the one 0.01 higher and keeps the half where it rises, which
    // finds the peak only if there is a single one. Seven halvings bring 0.9 down to 0.007, so the
    // detector runs 14 times. Equal scores lower hi, so an image without segments at any gain ends
    // near 0.85.
    while (hi - lo > 0.01f) {
        const float mid = (hi + lo) * 0.5f;
        const double s0 = scoreLineSegments(n, gained.data(), lumaPlane.data(), width, height, mid);
        const double s1 = scoreLineSegments(n, gained.data(), lumaPlane.data(), width, height, mid + 0.01f);
        m = (mid + 0.01f) - 0.01f;
        if (s1 > s0)
            lo = m;
        else
            hi = m;
    }
    std::printf("best exp: %f\n", static_cast<double>(m));
    return lineSegmentGainStrength(m, gainScale);
}

float estimateMinimumExposureAmount(const PixelRGB<float>* source, const PixelRGB<float>* adjusted, int width,
                                    int height, float radiusScale, float ratioScale) {
    if (width <= 0 || height <= 0) return 0.0f;
    const std::size_t n = static_cast<std::size_t>(width) * height;
    std::vector<float> peak(n), base(n);
    forEachPixelIndex(width, height, [&](std::int64_t i) {
        peak[i] = std::max({source[i].r, source[i].g, source[i].b});
    });
    fastGuidedFilter(peak.data(), base.data(), width, height, radiusScale * kRadiusPerWidth * static_cast<float>(width),
                     0.04f);
    float result = 1.0f;
    for (std::size_t i = 0; i < n; ++i) {
        const float a = clampUnit(luma(source[i])), b = clampUnit(luma(adjusted[i]));
        const float g = base[i];
        // Both log(g) and 1 - g are divisors below, and each is zero at g = 1.
        if (!(a > 0.0f && g > 0.0f && g < 1.0f)) continue;
        const float ratio = (b + 1e-7f) * ratioScale / (a + 1e-7f);
        // The inverse of the local-exposure gain g^(0.65 A (g - 1)).
        const float e = std::log(ratio) / std::log(g);
        // 1.5384616 is 1 / 0.65. For g = 0.5 and a ratio of 1.2, e = -0.263 and s = 0.809; with a
        // = 0.5 the candidate is 0.25 * 0.191 + 0.809 = 0.857. Pixels with s above 1 leave the
        // minimum alone.
        const float s = (1.0f - (e + 1.0f - g) / (1.0f - g)) * 1.5384616f;
        if (!(s > 1.0f)) result = std::min(result, clampUnit(a * a * (1.0f - s) + s));
    }
    return result;
}

float estimateHardLightAmount(const PixelRGB<float>* image, float limit, float radiusScale, int width, int height) {
    if (width <= 0 || height <= 0) return 0.0f;
    const std::size_t n = static_cast<std::size_t>(width) * height;
    std::vector<float> L(n), S(n);
    computeLuma(image, L.data(), width, height);
    guidedFilter(L.data(), S.data(), width, height, static_cast<float>(width) * kRadiusPerWidth * radiusScale, 0.4f);
    float running = limit;
    for (std::size_t i = 0; i < n; ++i) {
        if (!(L[i] > kSmallestNormalFloat && S[i] > kSmallestNormalFloat)) continue;
        const float ratio = S[i] / L[i];
        for (float c : {image[i].r, image[i].g, image[i].b}) {
            const float o = hardLightBlend(c, ratio * c);
            const float d = o - c;
            // A channel the blend does not move has no amount to solve for and would divide by
            // zero.
            if (!(std::fabs(d) > kSmallestNormalFloat)) continue;
            const float target = o >= c ? 0.9f : 0.1f;
            // Solves c + t * d = target for t: c = 0.5 and o = 0.7 give (0.9 - 0.5) / 0.2 = 2. The
            // minimum starts at limit, which is returned as it is when no channel qualifies.
            running = std::min((target - c) / d, std::max(running, 0.0f));
        }
    }
    return running;
}

}  // namespace vusk
