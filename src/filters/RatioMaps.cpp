/*
 * Compares two renderings pixel by pixel as ratio maps or a single-pixel gain, and wraps the
 * raw-buffer highlight split and merge for whole images. The map functions check that the sizes
 * match, allocate the output, then fill it in parallel through ratio, reading both inputs and
 * writing the output at one shared index. The gain functions work on values clamped to 0..1 and
 * touch no image. No state is kept between calls; a split and its later merge are tied only by the
 * excess image and the factor the caller holds.
 */
#include "filters/RatioMaps.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cstddef>

#include "core/Guard.h"
#include "filters/HighlightExcess.h"

namespace vusk {

namespace {

// Bounds the ratio over black: with a = 0 and b = 1 it is about 6554 instead of infinite.
constexpr float kRatioEpsilon = 0.00015259022f;  // 10/65535
constexpr float kGainEpsilon = 1.52590219e-05f;  // 1/65535
constexpr float kGainSlope = 0.95f;

// A negative channel can be offset by the others here, since ratio clamps only the finished sum;
// channelRatioMap clamps each channel separately.
inline float luma(const PixelRGB<float>& p) { return 0.299f * p.r + 0.587f * p.g + 0.114f * p.b; }

// max(v, 0) with an undefined value as 0.
inline float nonNegative(float v) { return v > 0.0f ? v : 0.0f; }

// The result is b over a, so values above 1 mean b is brighter: a = 0.2 and b = 0.4 give about 2.
inline float ratio(float a, float b) { return (nonNegative(b) + kRatioEpsilon) / (nonNegative(a) + kRatioEpsilon); }

std::size_t pixelCount(const auto& image) { return static_cast<std::size_t>(image.area()); }

// The two images of a ratio map or a merge are renderings of one image.
template <typename A, typename B>
bool sameSize(const A& a, const B& b) {
    // The null tests come first, so a missing image counts as a mismatch and is not dereferenced.
    if (a && b && a->size() == b->size()) return true;
    return false;
}

// f runs on several threads in no fixed order, so it may write only to its own index. The call
// returns after the last pixel, which keeps the raw pointers captured by the callers valid
// throughout.
template <typename F>
void forEachPixel(std::size_t n, F&& f) {
    tbb::parallel_for(std::size_t(0), n, f);
}

}  // namespace

std::shared_ptr<_ImageData<PixelRGB<float>>> splitHighlightExcess(std::shared_ptr<_ImageData<PixelRGB<float>>> image,
                                                                  float factor) {
    if (!image) return nullptr;
    auto excess = std::make_shared<_ImageData<PixelRGB<float>>>(image->size(), image->colorProfileType());
    // Works in place on the caller's image; a caller that still needs the original has to copy it
    // beforehand.
    splitHighlightExcess(image->data(), excess->data(), image->width(), image->height(), factor);
    return excess;
}

void mergeHighlightExcess(std::shared_ptr<_ImageData<PixelRGB<float>>> image,
                          std::shared_ptr<_ImageData<PixelRGB<float>>> excess, float factor) {
    if (!sameSize(image, excess)) {
        VUSK_GUARD("Image and excess differ in size");
        // The image stays as it was passed in, without the excess added back.
        return;
    }
    mergeHighlightExcess(image->data(), excess->data(), image->width(), image->height(), factor);
}

std::shared_ptr<_ImageData<float>> luminanceRatioMap(std::shared_ptr<const _ImageData<PixelRGB<float>>> a,
                                                     std::shared_ptr<const _ImageData<PixelRGB<float>>> b) {
    if (!sameSize(a, b)) {
        VUSK_GUARD("Images differ in size");
        return nullptr;
    }
    auto out = std::make_shared<_ImageData<float>>(a->size(), MASK_DATA);
    const PixelRGB<float>* pa = a->data();
    const PixelRGB<float>* pb = b->data();
    float* o = out->data();
    forEachPixel(pixelCount(*a), [=](std::size_t i) { o[i] = ratio(luma(pa[i]), luma(pb[i])); });
    return out;
}

// The plane's values are used as given, so the result matches luminanceRatioMap only if they were
// made with the weights of luma.
std::shared_ptr<_ImageData<float>> lumaPlaneRatioMap(const _ImageData<float>& aLuma,
                                                     const _ImageData<PixelRGB<float>>& b) {
    if (aLuma.size() != b.size()) {
        VUSK_GUARD("Images differ in size");
        return nullptr;
    }
    auto out = std::make_shared<_ImageData<float>>(aLuma.size(), MASK_DATA);
    const float* pa = aLuma.data();
    const PixelRGB<float>* pb = b.data();
    float* o = out->data();
    forEachPixel(pixelCount(aLuma), [=](std::size_t i) { o[i] = ratio(pa[i], luma(pb[i])); });
    return out;
}

std::shared_ptr<_ImageData<PixelRGB<float>>> channelRatioMap(std::shared_ptr<const _ImageData<PixelRGB<float>>> a,
                                                             std::shared_ptr<const _ImageData<PixelRGB<float>>> b) {
    if (!sameSize(a, b)) {
        VUSK_GUARD("Images differ in size");
        return nullptr;
    }
    auto out = std::make_shared<_ImageData<PixelRGB<float>>>(a->size(), MASK_DATA);
    const PixelRGB<float>* pa = a->data();
    const PixelRGB<float>* pb = b->data();
    PixelRGB<float>* o = out->data();
    forEachPixel(pixelCount(*a), [=](std::size_t i) {
        o[i] = {ratio(pa[i].r, pb[i].r), ratio(pa[i].g, pb[i].g), ratio(pa[i].b, pb[i].b)};
    });
    return out;
}

std::shared_ptr<_ImageData<float>> planeRatioMap(std::shared_ptr<_ImageData<float>> a,
                                                 std::shared_ptr<_ImageData<float>> b) {
    if (!sameSize(a, b)) {
        VUSK_GUARD("Images differ in size");
        return nullptr;
    }
    auto out = std::make_shared<_ImageData<float>>(a->size(), MASK_DATA);
    const float* pa = a->data();
    const float* pb = b->data();
    float* o = out->data();
    forEachPixel(pixelCount(*a), [=](std::size_t i) { o[i] = ratio(pa[i], pb[i]); });
    return out;
}

float lumaRatioGain(const PixelRGB<float>& a, const PixelRGB<float>& b, float strength) {
    return lumaRatioGainOfLuma(luma(a), b, strength);
}

float lumaRatioGainOfLuma(float aLuma, const PixelRGB<float>& b, float strength) {
    const float la = clampUnit(aLuma) + kGainEpsilon;
    const float lb = clampUnit(luma(b)) + kGainEpsilon;
    // Capped at 1, so a pixel where a is brighter than b gets the same gain as one where they are
    // equal.
    const float r = std::min(la / lb, 1.0f);
    // For lumas 0.2 and 0.4, r is about 0.5 and the slope turns it into 0.525; strength 2 then
    // gives 1.05, while strength 1.5 gives 0.79, which is raised to 1.
    return std::max(((r - 1.0f) * kGainSlope + 1.0f) * strength, 1.0f);
}

std::shared_ptr<_ImageData<PixelRGB<float>>> copyImageData(std::shared_ptr<const _ImageData<PixelRGB<float>>> image) {
    return image ? image->copy(_Rect<int>{}) : nullptr;
}

}  // namespace vusk
