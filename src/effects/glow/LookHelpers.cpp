#include "effects/glow/LookHelpers.h"

#include <algorithm>
#include <cmath>

#include "processing/ImageTransformSettings.h"

namespace vusk {

namespace {

// The longest side a preview blur works at, and the least share of the image.
constexpr float kReducedLongSide = 512.0f;
constexpr float kLeastReduction = 0.4f;

}  // namespace

float lookReductionFactor(_Size<int> size, bool hasSecondInput) {
    if (!hasSecondInput || size.width <= 0 || size.height <= 0) return 1.0f;
    const float longer = static_cast<float>(std::max(size.width, size.height));
    return std::max(kLeastReduction, std::min(longer, kReducedLongSide) / longer);
}

_Size<int> lookReducedSize(_Size<int> size, bool hasSecondInput) {
    const float f = lookReductionFactor(size, hasSecondInput);
    if (f == 1.0f) return size;
    // A side is never rounded away entirely.
    return {std::max(1, static_cast<int>(static_cast<float>(size.width) * f)),
            std::max(1, static_cast<int>(static_cast<float>(size.height) * f))};
}

std::optional<RegionPlacement> regionPlacementOf(const std::shared_ptr<const EffectAdditionalSettings>& additional) {
    if (!additional || !additional->transformSettings) return std::nullopt;
    const ImageTransformSettings& t = *additional->transformSettings;
    if (!(t.regionRect.width > 0.0f) || !(t.regionRect.height > 0.0f)) return std::nullopt;
    return RegionPlacement{t.outputSize.width, t.outputSize.height, t.regionRect.width, t.regionRect.height};
}

_Rect<int> growRegionWithin(const _Rect<int>& rect, int margin, int width, int height) {
    const int left = std::max(rect.x - margin, 0);
    const int top = std::max(rect.y - margin, 0);
    const int right = std::min(width, rect.x + rect.width + margin);
    const int bottom = std::min(height, rect.y + rect.height + margin);
    if (right - left < 1 || bottom - top < 1) return {0, 0, 0, 0};
    return {left, top, right - left, bottom - top};
}

bool copiedWhenIdle(float amount, const ImageDataRGBf& in, std::shared_ptr<ImageDataRGBf> out) {
    if (!std::isnan(amount) && amount != 0.0f && in.width() > 0 && in.height() > 0) return false;
    in.copyTo(out);
    return true;
}

}  // namespace vusk
