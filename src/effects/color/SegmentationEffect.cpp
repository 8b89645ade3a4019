/*
 * Copies the input to the output, then tints the pixels whose label belongs to the chosen group.
 * Labels come from a runner working on a reduced copy; they become a 0 or 1 mask that is enlarged,
 * blurred and used as the blend weight for red. An unknown group fails before the output is
 * touched, while trouble after the copy still counts as success and leaves the plain input.
 */
#include "effects/color/SegmentationEffect.h"

#include <algorithm>
#include <mutex>
#include <string>

#include "color/ImageDataResample.h"
#include "core/Guard.h"
#include "effects/PixelEffectRun.h"
#include "faces/SkyDetection.h"
#include "filters/BoxFilter.h"
#include "filters/PixelLoops.h"
#include "frame/EffectIds.h"
#include "frame/Log.h"

namespace vusk {

namespace {

constexpr int kNetworkSide = 513;
// Images whose longer side is under 200 pixels give radius 0: the mask is
// only resized, not softened.
constexpr float kSoftRadiusPerSide = 0.005f;

}  // namespace

const std::map<int, std::vector<std::int64_t>>& segmentClassTable() {
    static const std::map<int, std::vector<std::int64_t>> table{{10, {3}}, {20, {13}}, {30, {22}},
                                                                {40, {5}}, {50, {21}}, {60, {2, 26, 49, 85}}};
    return table;
}

// The product is formed in 64 bits so large sides cannot overflow, and the division truncates:
// 4000 x 3000 becomes 513 x 384. Both sides must be positive, which processImage ensures by
// returning early.
_Size<int> segmentationSize(int w, int h) {
    if (w <= h) return {static_cast<int>(static_cast<std::int64_t>(w) * kNetworkSide / h), kNetworkSide};
    return {kNetworkSide, static_cast<int>(static_cast<std::int64_t>(h) * kNetworkSide / w)};
}

SegmentationEffect::SegmentationEffect() : SegmentationEffect(runSegmentation) {}

SegmentationEffect::SegmentationEffect(SegmentationRunner runner)
    : Effect(effect_id::VUSKSegmentationEffect), runner_(std::move(runner)) {
    setParametersDefault();
}

std::vector<Parameter> SegmentationEffect::defaultParameters() const {
    return {Parameter("Object", 0.0f, 100.0f, 0.0f, false, [](float x) { return x; })};
}

bool SegmentationEffect::processImage(EffectCallContext& ctx) {
    const std::int64_t n = perPixelRunSize(ctx);
    if (n <= 0) return false;
    const float object = getParameterValue(parameters(), "Object");
    // Only NaN differs from itself; it becomes -1, which is no key. The clamp comes before the
    // cast because converting a float outside the int range is undefined. The fraction is cut, so
    // 10.9 selects group 10, and the default 0 selects none.
    const int key = object == object ? static_cast<int>(std::clamp(object, -1.0f, 1000.0f)) : -1;
    const auto group = segmentClassTable().find(key);
    if (group == segmentClassTable().end()) {
        VUSK_GUARD("\"Object\" " + std::to_string(key) + " names no class group");
        return false;
    }
    // The red is laid over the input, never over what the output held before.
    ctx.inImage->copyTo(ctx.outImage);
    const int w = ctx.inImage->width(), h = ctx.inImage->height();
    const std::shared_ptr<const _ImageData<PixelRGB<float>>> small =
        resized(*ctx.inImage, segmentationSize(w, h), {}, true);
    std::vector<std::int64_t> labels;
    // The label count must match the small image, because the mask loop indexes the labels by
    // pixel.
    if (!small || !runner_ || !runner_(small, labels) || labels.size() != small->area()) {
        static std::once_flag reported;
        std::call_once(reported,
                       [] { LogWarning("No segmentation network: the segmentation effect copies its input"); });
        return true;
    }

    auto mask = std::make_shared<_ImageData<float>>(small->size(), 0.0f, MASK_DATA);
    float* m = mask->data();
    const std::vector<std::int64_t>& wanted = group->second;
    forEachPixelIndex(small->width(), small->height(), [&](std::int64_t i) {
        if (std::find(wanted.begin(), wanted.end(), labels[static_cast<std::size_t>(i)]) != wanted.end()) m[i] = 1.0f;
    });
    const std::shared_ptr<const _ImageData<float>> full = resized(*mask, {w, h}, {}, true);
    if (!full) return true;
    _ImageData<float> soft(_Size<int>(w, h), 0.0f, MASK_DATA);
    // The radius follows the longer side, cut to a whole number: 4100 pixels give 20.
    boxFilter(soft.data(), full->data(), w, h,
              static_cast<int>(static_cast<float>(std::max(w, h)) * kSoftRadiusPerSide));
    const float* s = soft.data();
    PixelRGB<float>* out = ctx.outImage->data();
    forEachPixelIndex(w, h, [&](std::int64_t i) {
        const float v = s[i];
        // Written as a negation so that a NaN weight is skipped as well.
        if (!(v > 0.0f)) return;
        const PixelRGB<float> o = out[i];
        // A weight of 0.5 turns (0.2, 0.4, 0.6) into (0.6, 0.2, 0.3); a weight of 1 gives pure
        // red.
        out[i] = {o.r + (1.0f - o.r) * v, o.g + (0.0f - o.g) * v, o.b + (0.0f - o.b) * v};
    });
    return true;
}

}  // namespace vusk
