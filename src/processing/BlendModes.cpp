/*
 * Blends one float RGB image over another, with an alpha per pixel of opacity times the optional
 * mask. blendLayerImages() takes the plain-copy shortcut or passes on to blendImages(), which
 * checks the arguments, clips the rectangle and picks a loop: blendNormalLoop() for NORMAL,
 * blendLoop() for the other modes. The loops hand a per-pixel function to forCoveredPixels(),
 * which runs it on several threads at once, so that function may write only the pixel of its own
 * index.
 */
#include "processing/BlendModes.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>

#include "color/ColorConversions.h"
#include "core/Guard.h"

namespace vusk {

namespace {

// Per-channel modes: no clamping; results outside 0..1 pass through.
float blendChannelNormal(float t, float) { return t; }
float blendChannelMultiply(float t, float b) { return t * b; }
float blendChannelColorBurn(float t, float b) { return t == 0.0f ? t : std::max(1.0f - (1.0f - b) / t, 0.0f); }
float blendChannelScreen(float t, float b) { return t + b - t * b; }
// The base picks the branch: t = 0.8 over b = 0.25 gives 0.4, over b = 0.75 it gives 0.9. Hard
// light is the same formula with the top picking the branch.
float blendChannelOverlay(float t, float b) { return b < 0.5f ? 2.0f * t * b : 1.0f - 2.0f * (1.0f - t) * (1.0f - b); }
float blendChannelSoftLight(float t, float b) {
    // Both branches give b at t = 0.5, so a mid-grey top leaves the base as it is and the curve
    // has no jump there. The ends are b * b for t = 0 and sqrt(b) for t = 1.
    return t < 0.5f ? b * b * (1.0f - 2.0f * t) + 2.0f * t * b
                    : std::sqrt(b) * (2.0f * t - 1.0f) + 2.0f * b * (1.0f - t);
}
float blendChannelDarken(float t, float b) { return std::min(t, b); }
float blendChannelHardLight(float t, float b) {
    return t < 0.5f ? 2.0f * t * b : 1.0f - 2.0f * (1.0f - t) * (1.0f - b);
}
float blendChannelLighten(float t, float b) { return std::max(t, b); }
float blendChannelDifference(float t, float b) { return std::fabs(t - b); }
// The order of the operands matters: the top is taken away from the base, and 0.5 - 0.7 stops at
// 0.
float blendChannelSubtract(float t, float b) { return std::max(b - t, 0.0f); }

// Hue in sectors of 60 degrees, 0 up to 6.
void rgbToHsvSectors(float r, float g, float b, float* h, float* s, float* v) {
    const float mx = std::max({r, g, b});
    const float d = mx - std::min({r, g, b});
    *v = mx;
    // Grey has no hue, and going on would divide by d = 0. For the clamped pixels passed in, this
    // also catches black, so mx is above 0 where the saturation is computed.
    if (d <= 0.0f) {
        *h = 0.0f;
        *s = 0.0f;
        return;
    }
    *s = d / mx;
    if (r == mx) {
        *h = (g - b) / d;
        // A red maximum with more blue than green comes out negative: (1, 0, 0.5) gives -0.5,
        // which wraps to 5.5.
        if (*h < 0.0f) *h += 6.0f;
    } else if (g == mx) {
        *h = (b - r) / d + 2.0f;
    } else {
        *h = (r - g) / d + 4.0f;
    }
}

void hsvSectorsToRgb(float h, float s, float v, float* r, float* g, float* b) {
    if (s <= 0.0f) {
        *r = *g = *b = v;
        return;
    }
    while (h < 0.0f) h += 6.0f;
    while (h >= 6.0f) h -= 6.0f;
    // The loops above leave h in 0 up to 6, so i is 0 to 5 and sector 5 falls to the default case.
    const int i = static_cast<int>(h);
    const float f = h - static_cast<float>(i);
    // p is the lowest channel, q falls and u rises across the sector. With h = 5.5 and s = v = 1,
    // i is 5, p is 0 and q is 0.5, which gives back (1, 0, 0.5).
    const float p = (1.0f - s) * v, q = (1.0f - f * s) * v, u = (1.0f - (1.0f - f) * s) * v;
    switch (i) {
        case 0: *r = v, *g = u, *b = p; break;
        case 1: *r = q, *g = v, *b = p; break;
        case 2: *r = p, *g = v, *b = u; break;
        case 3: *r = p, *g = q, *b = v; break;
        case 4: *r = u, *g = p, *b = v; break;
        default: *r = v, *g = p, *b = q; break;
    }
}

PixelRGB<float> clamped(const PixelRGB<float>& p) { return clampValue(p); }

// The per-pixel modes blend the clamped pixels and mix with the unclamped base.
void mixWithBase(const PixelRGB<float>* base, PixelRGB<float>* out, float alpha, const PixelRGB<float>& p) {
    const PixelRGB<float> b = *base;
    // With the base unclamped, a low alpha keeps its out-of-range values: a base of 1.4 and a
    // blended 1.0 at alpha 0.25 give 1.3, and alpha 0 leaves 1.4.
    out->r = (1.0f - alpha) * b.r + alpha * p.r;
    out->g = (1.0f - alpha) * b.g + alpha * p.g;
    out->b = (1.0f - alpha) * b.b + alpha * p.b;
}

// Luminosity takes L from the top and a, b from the base; colour the other way round.
template <bool lightnessFromTop>
void blendPixelLab(const PixelRGB<float>* top, const PixelRGB<float>* base, PixelRGB<float>* out, float alpha,
                   BlendChannelFunction) {
    // The clamped values are copies, and out is written only in the final mix, so out may be the
    // same pixel as top or base.
    const PixelRGB<float> t = clamped(*top), b = clamped(*base);
    float tl, ta, tb, bl, ba, bb;
    rgbToLabD50(&tl, &ta, &tb, t.r, t.g, t.b);
    rgbToLabD50(&bl, &ba, &bb, b.r, b.g, b.b);
    PixelRGB<float> p;
    if constexpr (lightnessFromTop)
        labD50ToRgb(&p.r, &p.g, &p.b, tl, ba, bb);
    else
        labD50ToRgb(&p.r, &p.g, &p.b, bl, ta, tb);
    mixWithBase(base, out, alpha, p);
}

constexpr BlendPixelFunction blendPixelLuminosity = blendPixelLab<true>;
constexpr BlendPixelFunction blendPixelColor = blendPixelLab<false>;

void blendPixelHue(const PixelRGB<float>* top, const PixelRGB<float>* base, PixelRGB<float>* out, float alpha,
                   BlendChannelFunction) {
    const PixelRGB<float> t = clamped(*top), b = clamped(*base);
    float th, ts, tv, bh, bs, bv;
    rgbToHsvSectors(t.r, t.g, t.b, &th, &ts, &tv);
    rgbToHsvSectors(b.r, b.g, b.b, &bh, &bs, &bv);
    // A top without chroma has no hue to give: the result is the base's grey.
    const float chroma = (std::max({t.r, t.g, t.b}) - std::min({t.r, t.g, t.b})) >= 0.0001f ? 1.0f : 0.0f;
    PixelRGB<float> p;
    // The top gives the hue, the base its saturation and value. Pure blue over (0.8, 0.4, 0.4)
    // gives (0.4, 0.4, 0.8), and a grey top over that base gives (0.8, 0.8, 0.8).
    hsvSectorsToRgb(th, bs * chroma, bv, &p.r, &p.g, &p.b);
    mixWithBase(base, out, alpha, p);
}

// Indexed by the BlendModeType value, so the order must follow the enum from NORMAL to SUBTRACT.
// The later modes have no entry and must be handled before the lookup.
constexpr BlendChannelFunction kChannelFunctions[] = {
    blendChannelNormal,  blendChannelMultiply,   blendChannelColorBurn, blendChannelScreen,
    blendChannelOverlay, blendChannelSoftLight,  blendChannelDarken,    blendChannelHardLight,
    blendChannelLighten, blendChannelDifference, blendChannelSubtract,
};

// One past COLOR, the highest mode; a mode added to the enum has to raise it or blendLoop()
// refuses it.
constexpr std::uint32_t kModeCount = 14;

// Visits the covered pixel indices: all of them for the empty rect or the zero
// size, else the rows of rect; parallel over index ranges or rows.
template <typename Fn>
void forCoveredPixels(std::uint64_t pixelCount, _Rect<int> rect, _Size<int> size, Fn&& fn) {
    if (rect.isEmptyRect() || (size.width == 0 && size.height == 0)) {
        if (pixelCount == 0) return;
        tbb::parallel_for(tbb::blocked_range<std::uint64_t>(0, pixelCount),
                          [&](const tbb::blocked_range<std::uint64_t>& r) {
                              for (std::uint64_t i = r.begin(); i != r.end(); ++i) fn(i);
                          });
        return;
    }
    // Stops the zero-area rectangle of clipToImage(), whose height is -1, as well as other
    // rectangles without area.
    if (rect.height <= 0 || rect.width <= 0) return;
    tbb::parallel_for(0, rect.height, [&](int row) {
        // In an image 100 pixels wide, a rectangle at x = 10, y = 2 starts its row 1 at 10 + 100 *
        // 3 = 310. The casts come before the product so that it is computed in 64 bits.
        const std::uint64_t start = static_cast<std::uint64_t>(rect.x) +
                                    static_cast<std::uint64_t>(size.width) * static_cast<std::uint64_t>(rect.y + row);
        for (int x = 0; x < rect.width; ++x) fn(start + static_cast<std::uint64_t>(x));
    });
}

// The rectangle inside the image, or the zero-area rectangle {0, 0, 0, -1}
// when nothing of it lies there (the empty rectangle would mean everything).
_Rect<int> clipToImage(_Rect<int> rect, _Size<int> size) {
    if (rect.isEmptyRect()) return rect;
    // Computed in long long so that x + width cannot overflow int. In an image of 100 by 15, a
    // rectangle at (-5, 10) of 20 by 20 becomes {0, 10, 15, 5}.
    const long long left = std::max<long long>(rect.x, 0), top = std::max<long long>(rect.y, 0);
    const long long right = std::min<long long>(static_cast<long long>(rect.x) + rect.width, size.width);
    const long long bottom = std::min<long long>(static_cast<long long>(rect.y) + rect.height, size.height);
    if (right <= left || bottom <= top) return {0, 0, 0, -1};
    return {static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
            static_cast<int>(bottom - top)};
}

}  // namespace

void blendPixel(const PixelRGB<float>* top, const PixelRGB<float>* base, PixelRGB<float>* out, float alpha,
                BlendChannelFunction f) {
    const float tr = top->r, tg = top->g, tb = top->b;
    const float br = base->r, bg = base->g, bb = base->b;
    // Multiply with t = 0.5, b = 0.8 and alpha 0.5 gives 0.4 + 0.4 * 0.5 = 0.6.
    out->r = (1.0f - alpha) * br + f(tr, br) * alpha;
    out->g = (1.0f - alpha) * bg + f(tg, bg) * alpha;
    out->b = (1.0f - alpha) * bb + f(tb, bb) * alpha;
}

void blendNormalLoop(const PixelRGB<float>* top, const PixelRGB<float>* base, PixelRGB<float>* out, const float* mask,
                     float opacity, std::uint64_t pixelCount, _Rect<int> rect, _Size<int> size) {
    forCoveredPixels(pixelCount, rect, size, [&](std::uint64_t i) {
        const float alpha = mask ? mask[i] * opacity : opacity;
        // Both pixels are read whole before the write, so out may be the top or the base array.
        const PixelRGB<float> t = top[i], b = base[i];
        // In this form a top equal to the base gives exactly the base at any finite alpha.
        out[i] = {(t.r - b.r) * alpha + b.r, (t.g - b.g) * alpha + b.g, (t.b - b.b) * alpha + b.b};
    });
}

void blendNormalOverColourInPlace(PixelRGB<float>* top, PixelRGB<float> base, const float* mask, float opacity,
                                  std::uint64_t pixelCount) {
    // The arithmetic of blendNormalLoop with every base pixel the colour.
    forCoveredPixels(pixelCount, {}, {}, [&](std::uint64_t i) {
        const float alpha = mask ? mask[i] * opacity : opacity;
        const PixelRGB<float> t = top[i];
        // The order of the operations has to stay that of blendNormalLoop(); an algebraically
        // equal form could round differently.
        top[i] = {(t.r - base.r) * alpha + base.r, (t.g - base.g) * alpha + base.g, (t.b - base.b) * alpha + base.b};
    });
}

template <typename PixelT>
void blendLoop(const PixelT* top, const PixelT* base, PixelT* out, const float* mask, float opacity, BlendModeType mode,
               std::uint64_t pixelCount, _Rect<int> rect, _Size<int> size) {
    // Compared unsigned so that negative values are refused too.
    const auto m = static_cast<std::uint32_t>(mode);
    // A mode of -1 turns into 4294967295 here and is refused, so the table below is not read out
    // of bounds.
    if (m >= kModeCount) {
        VUSK_GUARD("Not implemented blending mode!");
        return;
    }
    // The mode is resolved once: the inner loop makes no branch on it.
    BlendPixelFunction pixelFunction = blendPixel;
    // Stays null for the three per-pixel modes, which do not use it.
    BlendChannelFunction channelFunction = nullptr;
    switch (mode) {
        case LUMINOSITY: pixelFunction = blendPixelLuminosity; break;
        case HUE: pixelFunction = blendPixelHue; break;
        case COLOR: pixelFunction = blendPixelColor; break;
        default: channelFunction = kChannelFunctions[m]; break;
    }
    forCoveredPixels(pixelCount, rect, size, [&](std::uint64_t i) {
        const float alpha = mask ? mask[i] * opacity : opacity;
        pixelFunction(top + i, base + i, out + i, alpha, channelFunction);
    });
}

// The template's body is visible only in this source file, so a pixel type used elsewhere needs
// its own instantiation here.
template void blendLoop<PixelRGB<float>>(const PixelRGB<float>*, const PixelRGB<float>*, PixelRGB<float>*, const float*,
                                         float, BlendModeType, std::uint64_t, _Rect<int>, _Size<int>);

void blendImages(std::shared_ptr<const ImageDataRGBf> top, std::shared_ptr<const ImageDataRGBf> base,
                 std::shared_ptr<ImageDataRGBf>& result, std::shared_ptr<const ImageDataFloat> mask, float opacity,
                 BlendModeType mode, _Rect<int> rect) {
    if (!top || !base) {
        VUSK_GUARD("Images are missing");
        return;
    }
    if (!base->isSameType(*top)) {
        VUSK_GUARD("Images have different types");
        return;
    }
    if (mask && (mask->width() != top->width() || mask->height() != top->height())) {
        VUSK_GUARD("Mask has wrong size!");
        return;
    }
    // Comes after the checks of top, base and mask, so a call refused by one of those leaves a
    // null result null.
    if (!result) {
        result = top->copy({});
    } else if (!base->isSameType(*result)) {
        VUSK_GUARD("Result Image has wrong type");
        return;
    }
    const _Size<int> size = top->size();
    const std::uint64_t pixelCount = top->area();
    // A rectangle reaching past the image would write outside the buffers.
    const _Rect<int> covered = clipToImage(rect, size);
    const float* maskData = mask ? mask->data() : nullptr;
    // NORMAL has its own loop without a function call through a pointer per pixel.
    if (mode == NORMAL)
        blendNormalLoop(top->data(), base->data(), result->data(), maskData, opacity, pixelCount, covered, size);
    else
        blendLoop(top->data(), base->data(), result->data(), maskData, opacity, mode, pixelCount, covered, size);
}

void blendLayerImages(std::shared_ptr<const ImageDataRGBf> top, std::shared_ptr<const ImageDataRGBf> base,
                      std::shared_ptr<ImageDataRGBf>& result, float opacity, BlendModeType mode,
                      std::shared_ptr<const ImageDataFloat> mask, _Rect<int> rect) {
    if (mode == NORMAL && opacity == 1.0f && !mask) {
        // The base is not looked at on this path and may be null; a null top leaves result
        // untouched.
        if (top) top->copyTo(result, {});
        return;
    }
    blendImages(std::move(top), std::move(base), result, std::move(mask), opacity, mode, rect);
}

}  // namespace vusk
