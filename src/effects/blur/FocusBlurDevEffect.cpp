/*
 * Blurs pixels more strongly the further they lie from the centre of a tilted ellipse, with a disk
 * or a bell-shaped kernel. processImage turns the amount into the largest radius at the rendered
 * size, builds one normalised kernel per whole radius up to it, then picks a kernel for each pixel
 * by its elliptical distance. Distances are measured in the source geometry, not in rendered
 * pixels, so a region or a scaled preview blurs the same places. The region methods use the same
 * largest radius to widen the area they ask for.
 */
#include "effects/blur/FocusBlurDevEffect.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "effects/EffectChecks.h"
#include "effects/blur/SourceGeometry.h"
#include "effects/glow/LookHelpers.h"
#include "filters/PixelLoops.h"
#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"

namespace vusk {

namespace {

// These strings both declare the parameters and look them up, so the two uses must stay identical.
constexpr char kBlurType[] = "Blur Type";
constexpr char kAmount[] = "Amount";
constexpr char kTilt[] = "Tilt";
constexpr char kInner[] = "Inner Radius";
constexpr char kOuter[] = "Outer Radius";
constexpr char kOriginX[] = "Origin X";
constexpr char kOriginY[] = "Origin Y";
constexpr char kRatio[] = "Ratio";

// The largest blur radius, in pixels of the full-resolution picture.
constexpr float kMaxRadius = 15.0f;
constexpr float kHalfPi = 1.5707964f;
// The transition between the radii is at least this wide.
constexpr float kMinTransition = 0.1f;

float maxRadiusOf(const EffectParameters& parameters) {
    return mapParameterValue(parameters, kAmount, 0.0f, kMaxRadius);
}

}  // namespace

// Returns side x side weights, row by row, that sum to 1. The radius must be at least 1, since 0
// would divide by zero. The disk test is strict: radius 1 keeps only the centre, radius 2 keeps
// the 3 x 3 middle at 1/9 each. The other shape falls to exp(-3), about 0.05 of the centre, at
// distance radius.
std::vector<float> focusBlurKernel(int radius, bool disk) {
    const int side = 2 * radius + 1;
    std::vector<float> k(static_cast<std::size_t>(side) * side);
    const float r2 = static_cast<float>(radius * radius);
    double sum = 0;
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx) {
            const int d2 = dx * dx + dy * dy;
            const float v = disk ? (d2 < radius * radius ? 1.0f : 0.0f) : std::exp(-3.0f * static_cast<float>(d2) / r2);
            k[static_cast<std::size_t>((dy + radius) * side + dx + radius)] = v;
            sum += v;
        }
    for (float& v : k) v = static_cast<float>(v / sum);
    return k;
}

// The type is stored in steps of ten: 10 gives 1 and picks the disk, while 0 and 20 give 0 and 2
// and pick the bell shape.
bool focusBlurUsesDisk(const EffectParameters& parameters) {
    return static_cast<int>(std::round(0.1f * getParameterValue(parameters, kBlurType))) == 1;
}

// The inner radius yields to the outer one: with outer at 0.2, inner is held to 0.1 at most. This
// keeps outer - inner above zero, which processImage divides by.
std::pair<float, float> focusBlurRadii(const EffectParameters& parameters) {
    const float outer = mapParameterValue(parameters, kOuter, 0.2f, 0.5f);
    const float inner = std::min(mapParameterValue(parameters, kInner, 0.1f, 0.5f), outer - kMinTransition);
    return {inner, outer};
}

FocusBlurDevEffect::FocusBlurDevEffect() : Effect(effect_id::VUSKFocusBlurDevEffect) { setParametersDefault(); }

std::vector<Parameter> FocusBlurDevEffect::defaultParameters() const {
    const auto identity = [](float x) { return x; };
    return {Parameter(kBlurType, 0.0f, 100.0f, 0.0f, false, identity),
            Parameter(kAmount, 0.0f, 100.0f, 0.0f, false, identity),
            Parameter(kTilt, -100.0f, 100.0f, 0.0f, false, identity),
            Parameter(kInner, 0.0f, 100.0f, 0.0f, false, identity),
            Parameter(kOuter, 0.0f, 100.0f, 0.0f, false, identity),
            Parameter(kOriginX, -100.0f, 100.0f, 0.0f, false, identity),
            Parameter(kOriginY, -100.0f, 100.0f, 0.0f, false, identity),
            Parameter(kRatio, -100.0f, 100.0f, 0.0f, false, identity)};
}

_Rect<int> FocusBlurDevEffect::getInRectForOutRect(_Rect<int> rect) const {
    const std::optional<RegionPlacement> placement = regionPlacementOf(additionalSettings());
    if (!placement) return rect;
    // The largest radius at the rendered size, rounded up.
    const float reach = maxRadiusOf(parameters()) * static_cast<float>(placement->width) / placement->regionWidth;
    // A radius of 15 with a placement 1000 wide over a region 2000 wide reaches 7.5 pixels, so the
    // rectangle grows by 8 + 1 = 9. Too small a margin would make the blur renormalise at region
    // edges and show seams.
    return growRegionWithin(rect, static_cast<int>(std::ceil(reach)) + 1, placement->width, placement->height);
}

// The kernel window is symmetric, so a pixel influences outputs exactly as far away as an output
// reads inputs.
_Rect<int> FocusBlurDevEffect::getOutRectForInRect(_Rect<int> rect) const { return getInRectForOutRect(rect); }

bool FocusBlurDevEffect::processImage(EffectCallContext& ctx) {
    if (!hasOutputOfInputSize(ctx)) return false;
    const auto& in = *ctx.inImage;
    const int w = in.width();
    const int h = in.height();
    const SourceGeometry g = sourceGeometryOf(ctx);
    // Truncated to whole pixels: 1000 pixels showing a region 2000 wide at radius 15 give 7.
    const int maxR =
        static_cast<int>(static_cast<float>(w) * maxRadiusOf(parameters()) / static_cast<float>(g.rect.width));
    if (maxR <= 1 || w <= 0 || h <= 0) {
        in.copyTo(ctx.outImage);
        return true;
    }

    // Every radius's kernel once; a pixel only picks its own. Each weight is
    // held three times, once per channel, so that a kernel row meets a run of
    // interleaved pixels as two equal float arrays.
    const bool disk = focusBlurUsesDisk(parameters());
    // Indexed by radius; entry 0 stays empty, so radius 0 must never reach the kernel lookup.
    std::vector<std::vector<float>> kernels(static_cast<std::size_t>(maxR) + 1);
    std::vector<std::vector<float>> spread(static_cast<std::size_t>(maxR) + 1);
    for (int r = 1; r <= maxR; ++r) {
        auto& k = kernels[static_cast<std::size_t>(r)];
        k = focusBlurKernel(r, disk);
        auto& k3 = spread[static_cast<std::size_t>(r)];
        k3.resize(k.size() * 3);
        for (std::size_t i = 0; i < k.size(); ++i) k3[3 * i] = k3[3 * i + 1] = k3[3 * i + 2] = k[i];
    }

    const float tilt = mapParameterValue(parameters(), kTilt, -kHalfPi, kHalfPi);
    // Plain names, as the row lambda captures them.
    const std::pair<float, float> radii = focusBlurRadii(parameters());
    const float inner = radii.first, outer = radii.second;
    const float originX = mapParameterValue(parameters(), kOriginX, 0.0f, 1.0f);
    const float originY = mapParameterValue(parameters(), kOriginY, 0.0f, 1.0f);
    const float ratio = mapParameterValue(parameters(), kRatio, 0.2f, 1.8f);
    const float sx = static_cast<float>(g.rect.width) / static_cast<float>(w);
    const float sy = static_cast<float>(g.rect.height) / static_cast<float>(h);
    const float sinT = std::sin(tilt);
    const float cosT = std::cos(tilt);
    // Dividing by the shorter side makes the inner and outer radii shares of it and keeps a ratio
    // of 1 circular on pictures that aren't square.
    const float m = static_cast<float>(std::min(g.width, g.height));
    const float cx = static_cast<float>(g.width) * originX;
    const float cy = static_cast<float>(g.height) * originY;

    const PixelRGB<float>* src = in.data();
    PixelRGB<float>* out = ctx.outImage->data();
    const std::shared_ptr<ImageProcessingStatus> status = ctx.cancelStatus();
    forEachRowUnlessStopped(h, status.get(), [&](int y) {
        // A preview larger than its region can ask for radii beyond the
        // full-size largest, so the lanes follow maxR.
        std::vector<float> laneStore(static_cast<std::size_t>(3 * (2 * maxR + 1)));
        float* __restrict lanes = laneStore.data();
        const float Y = (static_cast<float>(y) * sy + static_cast<float>(g.rect.y) - cy) / m;
        for (int x = 0; x < w; ++x) {
            const float X = (static_cast<float>(x) * sx + static_cast<float>(g.rect.x) - cx) / m;
            // Turns the offset from the origin into the ellipse's own axes; at tilt 0, u is the
            // vertical and v the horizontal part.
            const float u = cosT * Y - sinT * X;
            const float v = cosT * X + sinT * Y;
            // The ratio stretches only the u axis: at 0.5, a point 0.2 away along u counts as 0.4
            // and blurs sooner.
            const float d = std::sqrt(u * u / (ratio * ratio) + v * v);
            // With inner 0.1 and outer 0.3, a distance of 0.2 gives t = 0.5, and a maxR of 7 then
            // gives radius 3.
            const float t = d < inner ? 0.0f : d > outer ? 1.0f : (d - inner) / (outer - inner);
            const int r = static_cast<int>(static_cast<float>(maxR) * t);
            const std::size_t i = static_cast<std::size_t>(y) * w + x;
            if (r <= 0) {
                out[i] = src[i];
                continue;
            }
            // Only the samples inside the image count, and their weights are
            // renormalised: borders and region edges keep their brightness.
            const float* k = kernels[static_cast<std::size_t>(r)].data();
            const float* k3 = spread[static_cast<std::size_t>(r)].data();
            const int side = 2 * r + 1;
            // Offsets are clipped to the image: at x = 2 with r = 5, x0 is -2, so no read falls
            // before the row's start.
            const int y0 = std::max(-r, -y), y1 = std::min(r, h - 1 - y);
            const int x0 = std::max(-r, -x), x1 = std::min(r, w - 1 - x);
            // Counted in floats, three per pixel: offsets -2 to 5 give 24. It never exceeds the
            // lane buffer, because r is at most maxR.
            const int run = 3 * (x1 - x0 + 1);
            // One sum per channel lane of the window's width; the rows add
            // into it lane by lane, which vectorises.
            std::fill(lanes, lanes + run, 0.0f);
            for (int dy = y0; dy <= y1; ++dy) {
                // Skips the clipped columns in the kernel as well: for r = 5, dy = -5 and x0 = -2
                // the start is weight 3, which is float 9.
                const float* __restrict kr = k3 + 3 * ((dy + r) * side + r + x0);
                const float* __restrict row =
                    reinterpret_cast<const float*>(src + static_cast<std::size_t>(y + dy) * w + x + x0);
                for (int j = 0; j < run; ++j) lanes[j] += kr[j] * row[j];
            }
            float sr = 0, sg = 0, sb = 0;
            for (int j = 0; j < run; j += 3) {
                sr += lanes[j];
                sg += lanes[j + 1];
                sb += lanes[j + 2];
            }
            float sw = 1.0f;
            // An unclipped window needs no second sum, as its weights already total 1. The clipped
            // one adds up the single-channel kernel, so each weight counts once.
            if (x0 != -r || x1 != r || y0 != -r || y1 != r) {
                sw = 0.0f;
                for (int dy = y0; dy <= y1; ++dy)
                    for (int dx = x0; dx <= x1; ++dx) sw += k[(dy + r) * side + dx + r];
            }
            out[i] = sw > 0.0f ? PixelRGB<float>(sr / sw, sg / sw, sb / sw) : src[i];
        }
    });
    return true;
}

}  // namespace vusk

VUSK_REGISTER_EFFECT(vusk::FocusBlurDevEffect, vusk::effect_id::VUSKFocusBlurDevEffect)
