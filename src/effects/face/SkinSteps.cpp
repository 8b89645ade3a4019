#include "effects/face/SkinSteps.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "color/ColorConversions.h"
#include "filters/BoxFilter.h"
#include "filters/GuidedFilter.h"
#include "filters/PixelLoops.h"
#include "frame/Log.h"

namespace vusk {

namespace {

// The guided filter's radius per face-width pixel and image-width pixel.
constexpr float kSmoothRadiusScale = 8.138021e-06f;
constexpr float kSmoothSigmaScale = 0.2f;

// The red hue window on the 0..1 hue circle, wrapping through 0.
constexpr float kRedLow = 0.92f;
constexpr float kRedHigh = 0.07f;
constexpr float kRedCentre = 0.07f;
constexpr float kRedWidth = 0.14999998f;

// A pixel is red when r exceeds the mean of g and b by this factor.
constexpr float kRedness = 1.35f;
// The region round an eye square grows by this part of its side.
constexpr float kEyeRegionGrowth = 0.35f;
constexpr int kSmallestEyeRegion = 32;

struct YCbCr {
    float y, cb, cr;
};

YCbCr toYCbCr(const PixelRGB<float>& p) {
    return {0.299f * p.r + 0.587f * p.g + 0.114f * p.b, 0.5f * p.b - (0.169f * p.r + 0.331f * p.g) + 0.5f,
            0.5f * p.r - 0.419f * p.g - 0.081f * p.b + 0.5f};
}

PixelRGB<float> toRgb(float y, float cb, float cr) {
    return {y + 1.402f * (cr - 0.5f), y - 0.344f * (cb - 0.5f) - 0.714f * (cr - 0.5f), y + 1.772f * (cb - 0.5f)};
}

PixelRGB<float> blend(const PixelRGB<float>& p, const PixelRGB<float>& t, float m) {
    return {p.r + (t.r - p.r) * m, p.g + (t.g - p.g) * m, p.b + (t.b - p.b) * m};
}

bool isRed(const PixelRGB<float>& p) { return p.r / ((p.b + p.g) * 0.5f) > kRedness; }

struct Run {
    int length = 0, start = 0, line = 0;
};

// The longest run of red pixels along lines of the blurred region; at(line, k)
// is the k-th pixel of a line. A run still open at a line's end is dropped,
// and only a strictly longer run replaces the best.
template <typename At>
Run longestRedRun(int lines, int length, At at) {
    Run best;
    for (int line = 0; line < lines; ++line) {
        int runLength = 0, runStart = 0;
        for (int k = 0; k < length; ++k) {
            if (isRed(at(line, k))) {
                if (runLength == 0) runStart = k;
                ++runLength;
            } else {
                if (runLength > best.length) best = {runLength, runStart, line};
                runLength = 0;
            }
        }
    }
    return best;
}

}  // namespace

void smoothSkin(FaceSource source, FaceImage destination, const FaceList& faces, float s, float radiusFactor,
                float epsilonFactor, const MaskImage& mask) {
    const int W = source->width(), H = source->height();
    if (faces.empty() || W <= 0 || H <= 0) return;
    // Each destination pixel is written from the source pixel of its own
    // index alone, after every read of the source: the two may be one image.
    const PixelRGB<float>* S = source->data();
    const std::size_t n = source->area();
    const float r =
        static_cast<float>(faces.front().faceRect.width) * kSmoothRadiusScale * radiusFactor * static_cast<float>(W);
    const float sigma = epsilonFactor * kSmoothSigmaScale;
    const auto w = static_cast<std::size_t>(W), h = static_cast<std::size_t>(H);
    // Each channel of the source's YCbCr smoothed in its own plane (the filter
    // may write over its source), then smoothed again into a second plane;
    // the unsmoothed channels are worked out again from the source at the end.
    const float firstRadius[3] = {r * 0.25f, r * 0.5f, r * 0.5f};
    std::vector<float> once[3], twice[3];
    for (int k = 0; k < 3; ++k) {
        once[k].resize(n);
        float* plane = once[k].data();
        forEachPixelIndex(W, H, [&](std::int64_t i) {
            const YCbCr c = toYCbCr(S[i]);
            plane[i] = k == 0 ? c.y : k == 1 ? c.cb : c.cr;
        });
        fastGuidedFilter(plane, plane, w, h, firstRadius[k], sigma);
    }
    for (int k = 0; k < 3; ++k) {
        twice[k].resize(n);
        fastGuidedFilter(once[k].data(), twice[k].data(), w, h, r, sigma);
    }
    const float* m = mask.data();
    PixelRGB<float>* out = destination->data();
    forEachPixelIndex(W, H, [&](std::int64_t i) {
        const YCbCr c = toYCbCr(S[i]);
        const PixelRGB<float> l0 = toRgb(c.y, c.cb, c.cr);
        const PixelRGB<float> l1 = toRgb(once[0][i], once[1][i], once[2][i]);
        const PixelRGB<float> l2 = toRgb(twice[0][i], twice[1][i], twice[2][i]);
        const PixelRGB<float> t{(l0.r - l1.r) * 0.5f + l2.r, (l0.g - l1.g) * 0.5f + l2.g, (l0.b - l1.b) * 0.5f + l2.b};
        out[i] = blend(S[i], t, m[i] * s);
    });
}

void fixRedSkin(FaceSource source, FaceImage destination, const FaceList&, const MaskImage& mask, float f) {
    const PixelRGB<float>* in = source->data();
    PixelRGB<float>* out = destination->data();
    const float* m = mask.data();
    forEachPixelIndex(source->width(), source->height(), [&](std::int64_t i) {
        if (!(m[i] > 0.0f)) return;
        const PixelRGB<float> p = in[i];
        float h, s, l;
        rgbToHslNormalized(p.r, p.g, p.b, &h, &s, &l);
        const bool inWindow = kRedLow > kRedHigh ? (h > kRedLow || h < kRedHigh) : (h > kRedLow && h < kRedHigh);
        if (!inWindow) return;
        const float c = h > kRedCentre ? kRedCentre + 1.0f : kRedCentre;
        float moved = (c - h) / kRedWidth * (h - c) + c;
        if (moved < 0.0f) moved += 1.0f;
        if (moved > 1.0f) moved -= 1.0f;
        PixelRGB<float> t;
        hslNormalizedToRgb(moved, s, l, &t.r, &t.g, &t.b);
        out[i] = blend(p, t, m[i] * f);
    });
}

void removeRedEyes(FaceRecord face, FaceSource source, FaceImage destination, float a) {
    const int width = source->width(), height = source->height();
    for (const _Rect<int>& eye : face.eyeRects) {
        const int r = static_cast<int>(std::round(static_cast<float>(eye.width) * kEyeRegionGrowth));
        const int x0 = std::max(eye.x - r, 0), y0 = std::max(eye.y - r, 0);
        const int W = std::min(eye.x + eye.width + r, width) - x0, H = std::min(eye.y + eye.height + r, height) - y0;
        const auto C = W > 0 && H > 0 ? source->copy({x0, y0, W, H}) : nullptr;
        if (!C) {
            LogWarning("%s", "No eyes data.");
            return;
        }
        if (W < kSmallestEyeRegion || H < kSmallestEyeRegion) return;
        _ImageData<PixelRGB<float>> B(_Size<int>(W, H), TOLVA_RGB);
        boxFilter(B.data(), C->data(), W, H, static_cast<int>(static_cast<float>(W) * 0.1f));
        const Run across = longestRedRun(H, W, [&](int row, int k) { return B.at(k, row); });
        const Run down = longestRedRun(W, H, [&](int column, int k) { return B.at(column, k); });
        const bool crossing = across.length > 0 && down.length > 0 && across.start <= down.line &&
                              down.line < across.start + across.length && down.start <= across.line &&
                              across.line < down.start + down.length;
        if (!crossing) continue;
        int D = static_cast<int>(1.2f * static_cast<float>(std::max(across.length, down.length)));
        if (D % 2 == 0) ++D;
        const int bx = x0 + across.start + across.length / 2 - D / 2 - 1;
        const int by = y0 + down.start + down.length / 2 - D / 2 - 1;
        const float centreX = static_cast<float>(bx) + static_cast<float>(D) * 0.5f;
        const float centreY = static_cast<float>(by) + static_cast<float>(D) * 0.5f;
        // The region and the pupil box together, cut to the image.
        const int kx0 = std::max(std::min(x0, bx), 0), ky0 = std::max(std::min(y0, by), 0);
        const int kx1 = std::min(std::max(x0 + W, bx + D), width), ky1 = std::min(std::max(y0 + H, by + D), height);
        const int Wk = kx1 - kx0, Hk = ky1 - ky0;
        if (Wk <= 0 || Hk <= 0) continue;
        const float reach = static_cast<float>(W / 2);
        MaskImage disc(_Size<int>(Wk, Hk), 0.0f);
        for (int y = 0; y < Hk; ++y)
            for (int x = 0; x < Wk; ++x) {
                const PixelRGB<float>& p = source->at(kx0 + x, ky0 + y);
                if (std::hypot(static_cast<float>(kx0 + x) - centreX, static_cast<float>(ky0 + y) - centreY) < reach &&
                    isRed(p))
                    disc.at(x, y) = a;
            }
        MaskImage soft(_Size<int>(Wk, Hk), 0.0f);
        boxFilter(soft.data(), disc.data(), Wk, Hk,
                  std::max(3, static_cast<int>(0.05f * static_cast<float>(std::min(Wk, Hk)))));
        for (int y = 0; y < Hk; ++y)
            for (int x = 0; x < Wk; ++x) {
                const PixelRGB<float> p = source->at(kx0 + x, ky0 + y);
                const float L =
                    std::clamp((0.299f * p.r + 0.587f * p.g + 0.114f * p.b - 0.5f) * 4.0f + 0.5f, 0.0f, 1.0f);
                destination->at(kx0 + x, ky0 + y) = blend(p, PixelRGB<float>(L), soft.at(x, y));
            }
    }
}

}  // namespace vusk
