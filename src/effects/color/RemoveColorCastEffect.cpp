/*
 * Picks one of three removal methods from a table and runs it over the whole image. Two of them
 * share one path: average the reference image, optionally recolour that average, take its Lab
 * opposite and overlay it on the input. The third searches the reference for three key pixels,
 * feeds them to a CurveEffect as control points and finishes with a small saturation and contrast
 * lift. In all three, "Amount" mixes the result with the input, and an amount of 0 ends in a plain
 * copy.
 */
#include "effects/color/RemoveColorCastEffect.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_reduce.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>

#include "color/ColorConversions.h"
#include "effects/EffectChecks.h"
#include "effects/tone/CurveEffect.h"
#include "filters/PixelLoops.h"
#include "frame/EffectIds.h"
#include "frame/TypeDispatch.h"
#include "processing/EffectFactory.h"

namespace vusk {

namespace {

constexpr char kRemovalMethod[] = "RemovalMethod";
constexpr char kAmount[] = "Amount";
constexpr char kColor[] = "Color";
// Control points closer than this in x would make the curve's spline jump.
constexpr float kPointMergeDistance = 1e-4f;

float amountOf(const EffectParameters& parameters) { return mapParameterValue(parameters, kAmount, 0.0f, 1.0f); }

// The statistics' image: the second input when the caller gives one.
const _ImageData<PixelRGB<float>>& referenceOf(const RemoveColorCastEffect::ConstImagePtr& input,
                                               const RemoveColorCastEffect::ConstImagePtr& second) {
    return second ? *second : *input;
}

// Overlays the opposite colour on every pixel, mixed in by amount; an
// opposite of 0.5 everywhere is the identity.
void overlayOpposite(const _ImageData<PixelRGB<float>>& input, _ImageData<PixelRGB<float>>& output,
                     const PixelRGB<float>& opposite, float amount) {
    const PixelRGB<float>* in = input.data();
    PixelRGB<float>* out = output.data();
    const auto blend = [amount](float x, float o) {
        // Overlay darkens or lightens around 0.5, and both halves meet at o when x is 0.5. With o
        // = 0.6, x = 0.25 gives 2 * 0.6 * 0.25 = 0.3, and x = 0.75 gives 1 - 0.8 * 0.25 = 0.8.
        // There is no clamp, so input outside 0..1 can stay outside.
        const float y = x < 0.5f ? 2.0f * o * x : 1.0f - ((1.0f - o) + (1.0f - o)) * (1.0f - x);
        return (y - x) * amount + x;
    };
    forEachPixelIndex(input.width(), input.height(), [&](std::int64_t i) {
        const PixelRGB<float> x = in[i];
        out[i] = {blend(x.r, opposite.r), blend(x.g, opposite.g), blend(x.b, opposite.b)};
    });
}

// The overlay of the opposite of cast(average of reference); an input copy
// when amount is 0 or no reference pixel can be measured (no cast to remove).
template <typename Cast>
void overlayAverageOpposite(const _ImageData<PixelRGB<float>>& input, _ImageData<PixelRGB<float>>& output,
                            const _ImageData<PixelRGB<float>>& reference, float amount, Cast cast) {
    PixelRGB<float> average;
    // The amount is tested first, which spares the pass over the reference when nothing would be
    // mixed in.
    if (amount == 0.0f || !averageColor(reference, average)) {
        // memcpy must not be given overlapping ranges, so an in-place run skips the copy.
        if (output.data() != input.data()) std::memcpy(output.data(), input.data(), input.sizeInBytes());
        return;
    }
    overlayOpposite(input, output, oppositeColor(cast(average)), amount);
}

// Partial sum of one range of pixels. The count travels with the sums because skipped pixels make
// it smaller than the range.
struct ColorSum {
    double r = 0.0, g = 0.0, b = 0.0;
    std::int64_t count = 0;
};

}  // namespace

bool averageColor(const _ImageData<PixelRGB<float>>& image, PixelRGB<float>& average) {
    const PixelRGB<float>* p = image.data();
    const auto n = static_cast<std::int64_t>(image.area());
    // Ranges are summed separately and joined pairwise. How they are split can differ between
    // runs, so the last digits of the double sums may differ too.
    const ColorSum sum = tbb::parallel_reduce(
        tbb::blocked_range<std::int64_t>(0, n), ColorSum{},
        [&](const tbb::blocked_range<std::int64_t>& range, ColorSum s) {
            for (std::int64_t i = range.begin(); i < range.end(); ++i) {
                const PixelRGB<float> c = p[i];
                // A single NaN would turn the whole sum into NaN, so the pixel is dropped with all
                // its channels to keep one count valid for the three of them.
                if (std::isnan(c.r) || std::isnan(c.g) || std::isnan(c.b)) continue;
                s.r += c.r;
                s.g += c.g;
                s.b += c.b;
                ++s.count;
            }
            return s;
        },
        [](ColorSum a, const ColorSum& b) {
            a.r += b.r;
            a.g += b.g;
            a.b += b.b;
            a.count += b.count;
            return a;
        });
    // Prevents a division by zero for an empty or all-NaN image; average keeps its earlier value.
    if (sum.count == 0) return false;
    const double n1 = static_cast<double>(sum.count);
    average = {static_cast<float>(sum.r / n1), static_cast<float>(sum.g / n1), static_cast<float>(sum.b / n1)};
    return true;
}

// Lightness is kept and only the colour direction flips. A neutral grey has a and b near 0 and so
// comes back nearly unchanged.
PixelRGB<float> oppositeColor(const PixelRGB<float>& colour) {
    float l = 0.0f, a = 0.0f, b = 0.0f;
    rgbToLab(&l, &a, &b, colour.r, colour.g, colour.b);
    PixelRGB<float> opposite;
    labToRgb(&opposite.r, &opposite.g, &opposite.b, l, -a, -b);
    return opposite;
}

// Takes the points by value and sorts that copy by x, then by y for equal x. One pass is then
// enough, since a point can only join the group just before it.
std::vector<std::pair<float, float>> distinctControlPoints(std::vector<std::pair<float, float>> points) {
    std::sort(points.begin(), points.end());
    std::vector<std::pair<float, float>> merged;
    int inGroup = 0;
    for (const auto& point : points) {
        // The distance is measured to the group's mean, not to its last point. (0.2, 0), (0.20005,
        // 0.5) and (0.9, 1) become (0.200025, 0.25) and (0.9, 1).
        if (!merged.empty() && point.first - merged.back().first < kPointMergeDistance) {
            // The running mean of the group keeps its first point's x within reach.
            ++inGroup;
            auto& m = merged.back();
            m.first += (point.first - m.first) / static_cast<float>(inGroup);
            m.second += (point.second - m.second) / static_cast<float>(inGroup);
            continue;
        }
        merged.push_back(point);
        inGroup = 1;
    }
    // A reference of one flat colour merges into a single point, which defines no curve; the empty
    // list leaves that channel as it is.
    if (merged.size() < 2) merged.clear();
    return merged;
}

// The position in this list is the method number, so the order must match the slider steps: 0
// average, 10 curves, 20 hue. The slider reaches 100, and values past the last entry are refused
// in processImage.
const std::vector<RemoveColorCastEffect::Method> RemoveColorCastEffect::removalMethods = {
    &RemoveColorCastEffect::removeCastAverage, &RemoveColorCastEffect::removeCastCurves,
    &RemoveColorCastEffect::removeCastWithHue};

RemoveColorCastEffect::RemoveColorCastEffect() : Effect(effect_id::VUSKRemoveColorCastEffect) {
    setParametersDefault();
}

std::vector<Parameter> RemoveColorCastEffect::defaultParameters() const {
    const auto identity = [](float x) { return x; };
    return {Parameter(kRemovalMethod, 0.0f, 100.0f, 0.0f, false, identity),
            Parameter(kAmount, 0.0f, 100.0f, 0.0f, false, identity),
            Parameter(kColor, 0.0f, 360.0f, 0.0f, false, identity)};
}

// Tests the same value against the same table size as processImage, so the message and the refusal
// agree.
std::string RemoveColorCastEffect::parameterProblem() {
    return typeSelectionFailure(kRemovalMethod, getParameterValue(parameters(), kRemovalMethod), removalMethods.size(),
                                "removal method")
        .value_or("");
}

bool RemoveColorCastEffect::processImage(EffectCallContext& ctx) {
    if (!hasOutputOfInputSize(ctx)) return false;
    const std::optional<std::size_t> method =
        typeDispatchIndex(getParameterValue(parameters(), kRemovalMethod), removalMethods.size());
    if (!method) return fail(parameterProblem());
    return removalMethods[*method](this, ctx.inImage, ctx.outImage, ctx.inThumbnail, ctx.rect, ctx.image);
}

bool RemoveColorCastEffect::removeCastAverage(ConstImagePtr input, ImagePtr output, ConstImagePtr second, _Rect<int>,
                                              std::shared_ptr<Image>) {
    // The average is used as the cast without change. Region and image go unused, so the whole
    // input is processed.
    overlayAverageOpposite(*input, *output, referenceOf(input, second), amountOf(parameters()),
                           [](const PixelRGB<float>& average) { return average; });
    return true;
}

bool RemoveColorCastEffect::removeCastWithHue(ConstImagePtr input, ImagePtr output, ConstImagePtr second, _Rect<int>,
                                              std::shared_ptr<Image>) {
    const float hue = getParameterValue(parameters(), kColor);
    // The average's saturation and value with the chosen hue.
    overlayAverageOpposite(*input, *output, referenceOf(input, second), amountOf(parameters()),
                           [hue](const PixelRGB<float>& average) {
                               // The measured hue h is discarded. For a grey average s is 0, and
                               // then the chosen hue makes no difference.
                               float h = 0.0f, s = 0.0f, v = 0.0f;
                               rgbToHsv(&h, &s, &v, average.r, average.g, average.b);
                               PixelRGB<float> target;
                               hsvToRgb(&target.r, &target.g, &target.b, hue, s, v);
                               return target;
                           });
    return true;
}

bool RemoveColorCastEffect::removeCastCurves(ConstImagePtr input, ImagePtr output, ConstImagePtr second,
                                             _Rect<int> region, std::shared_ptr<Image> image) {
    const float amount = amountOf(parameters());
    // Returns before the search and the curve, which would be mixed in with weight 0 anyway.
    if (amount == 0.0f) {
        input->copyTo(output);
        return true;
    }
    const float saturationGain = mapParameterValue(parameters(), kAmount, 1.0f, 1.02f, 1.01f);
    const float contrastGain = mapParameterValue(parameters(), kAmount, 1.0f, 1.07f, 1.035f);

    // The first darkest, brightest and most neutral pixels, in memory order.
    PixelRGB<float> darkest(0.0f), brightest(1.0f), neutral(1.0f);
    // These limits and the colours above are also the fallbacks: a pixel must have luma below 1 to
    // become the darkest and above 0 to become the brightest. NaN fails the comparisons and is
    // passed over.
    float darkLuma = 1.0f, brightLuma = 0.0f, neutralDistance = 1.0f;
    const _ImageData<PixelRGB<float>>& reference = referenceOf(input, second);
    const PixelRGB<float>* ref = reference.data();
    // Runs on one thread with strict comparisons, so among equal pixels the first one wins and the
    // result is repeatable.
    for (std::size_t i = 0; i < reference.area(); ++i) {
        const PixelRGB<float> p = ref[i];
        const float y = luma(p);
        // Measures the weighted distance from mid-grey, not the lack of colour: (0.6, 0.5, 0.5)
        // scores 0.0299, while the pure grey (0.1, 0.1, 0.1) scores 0.4. Pixels within 0..1 score
        // at most 0.5, so they beat the starting distance of 1.
        const float d =
            std::fabs(p.r - 0.5f) * 0.299f + std::fabs(p.g - 0.5f) * 0.587f + std::fabs(p.b - 0.5f) * 0.114f;
        if (y < darkLuma) darkest = p, darkLuma = y;
        if (y > brightLuma) brightest = p, brightLuma = y;
        if (d < neutralDistance) neutral = p, neutralDistance = d;
    }

    const auto identity = [](float v) { return v; };
    std::vector<Parameter> curves;
    // The combined curve gets no control points; the correction sits in the three channel curves
    // below.
    curves.emplace_back("RGB", 0.0f, 100.0f, 50.0f, false, identity);
    const std::array<float PixelRGB<float>::*, 3> channels = {&PixelRGB<float>::r, &PixelRGB<float>::g,
                                                              &PixelRGB<float>::b};
    const char* names[] = {"R", "G", "B"};
    for (std::size_t c = 0; c < channels.size(); ++c) {
        const auto ch = channels[c];
        std::vector<float> list;
        // The pixels were chosen by luma or distance, so in a single channel their values can be
        // out of order, which the sort resolves. Red values 0.1, 0.45 and 0.9 give the list 0.5,
        // 0.1, 0, 0.45, 0.5, 0.9, 1.
        const auto points = distinctControlPoints({{darkest.*ch, 0.0f}, {neutral.*ch, 0.5f}, {brightest.*ch, 1.0f}});
        if (!points.empty()) {
            list.push_back(0.5f);  // no warp of the x axis
            for (const auto& [x, y] : points) list.insert(list.end(), {x, y});
        }
        curves.emplace_back(names[c], 0.0f, 100.0f, 50.0f, std::vector<float>{}, list, false, identity);
    }
    // The curve writes into the output and the loop below reads that back beside the input, so the
    // input must still hold its original pixels then.
    CurveEffect curve(curves);
    EffectCallContext step(input, output, second, region, image, nullptr);
    if (!curve.processImage(step)) return false;

    const PixelRGB<float>* in = input->data();
    PixelRGB<float>* out = output->data();
    forEachPixelIndex(input->width(), input->height(), [&](std::int64_t i) {
        const PixelRGB<float> x = in[i], c = out[i];
        const float y = luma(c);
        // Saturation is pushed around the pixel's luma, then contrast around 0.5, with a clamp
        // after each. With gains of 1.02 and 1.07, v = 0.8 and y = 0.6 give 0.804 and then
        // 0.82528. Amount counts twice, in the gains and in the final mix with the original.
        const auto f = [&](float v, float xv) {
            v = clampUnit((v - y) * saturationGain + y);
            v = clampUnit((v - 0.5f) * contrastGain + 0.5f);
            return (v - xv) * amount + xv;
        };
        out[i] = {f(c.r, x.r), f(c.g, x.g), f(c.b, x.b)};
    });
    return true;
}

}  // namespace vusk

VUSK_REGISTER_EFFECT(vusk::RemoveColorCastEffect, vusk::effect_id::VUSKRemoveColorCastEffect)
