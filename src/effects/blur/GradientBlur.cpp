#include "effects/blur/GradientBlur.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>
#include <vector>

#include "color/SCurve.h"
#include "filters/BoxFilter.h"
#include "filters/MirroredSummedArea.h"
#include "filters/PixelLoops.h"

namespace vusk {

namespace {

using Px = PixelRGB<float>;

inline int clampTo(std::int64_t v, int hi) {
    return static_cast<int>(std::min<std::int64_t>(hi, std::max<std::int64_t>(v, 0)));
}

// A float truncated into a range that 64-bit sums cannot leave: a line near
// 90 degrees meets the side edges billions of pixels away.
inline std::int64_t truncWide(float v) {
    constexpr float kLimit = 1.0e15f;
    if (!(v == v)) return 0;
    return static_cast<std::int64_t>(std::clamp(v, -kLimit, kLimit));
}

// What blurPass writes on top of the box mean: the highlight map's value
// and strength, and the fade gain.
struct PassAux {
    float fade;
    float m;
    float h;
};

inline void addHighlight(Px& p, float m, float h) {
    if (!(m > FLT_MIN)) return;
    const float e = std::min(std::max(std::max({p.r, p.g, p.b}) - m, 0.0f), 1.0f) * h;
    p.r += e;
    p.g += e;
    p.b += e;
}

inline void applyFade(Px& p, float f) {
    p.r = applySCurveGain(p.r, f, 0.9f, 0.5f);
    p.g = applySCurveGain(p.g, f, 0.9f, 0.5f);
    p.b = applySCurveGain(p.b, f, 0.9f, 0.5f);
}

}  // namespace

GradientBlur::GradientBlur(const PixelRGB<float>* source, PixelRGB<float>* destination, GradientBlurSettings settings)
    : s_(settings), src_(source), dst_(destination) {
    const int side = std::min(s_.width, s_.height);
    s_.maxRadius = std::max(1, std::min(s_.maxRadius, side - 1));
    s_.innerRadius = std::max(0, s_.innerRadius);
    if (s_.outerRadius <= s_.innerRadius) s_.outerRadius = s_.innerRadius + 1;
    s_.paddedHeight = s_.height + 1 + 2 * s_.maxRadius;
    s_.paddedWidth = s_.width + 1 + 2 * s_.maxRadius;
}

void GradientBlur::process() {
    const int W = s_.width, H = s_.height;
    // A side of one pixel has nothing to mirror a border from.
    if (W < 2 || H < 2) {
        if (showControlPoints_ && W > 0 && H > 0) drawControlPoints();
        return;
    }
    const std::size_t n = static_cast<std::size_t>(W) * static_cast<std::size_t>(H);
    std::vector<float> highlightMap;
    if (s_.highlights != 0.0f) {
        highlightMap.assign(n, 0.0f);
        buildHighlightMap(highlightMap.data());
    }
    std::vector<BlurRowRange> ranges(static_cast<std::size_t>(H), BlurRowRange{W, W, W, W});
    fillRowRanges(ranges.data());

    MirroredSummedArea table(W, H, s_.maxRadius);
    for (int pass = 0; pass < 3; ++pass) {
        throwIfCanceled(status_);
        table.build(pass == 0 ? src_ : dst_);
        blurPass(pass, table, ranges.data(), highlightMap.empty() ? nullptr : highlightMap.data());
    }
    if (showControlPoints_) drawControlPoints();
}

void GradientBlur::buildHighlightMap(float* map) const {
    const int W = s_.width, H = s_.height;
    std::vector<float> dark(static_cast<std::size_t>(W) * static_cast<std::size_t>(H));
    forEachPixelIndex(W, H, [&](std::int64_t i) {
        const Px& p = src_[i];
        dark[static_cast<std::size_t>(i)] =
            std::max({std::clamp(1.0f - p.r, 0.0f, 1.0f), std::clamp(1.0f - p.g, 0.0f, 1.0f),
                      std::clamp(1.0f - p.b, 0.0f, 1.0f)});
    });
    boxFilter(map, dark.data(), W, H, s_.minSide / 100);
}

void GradientBlur::blurPass(int pass, const MirroredSummedArea& table, const BlurRowRange* ranges,
                            const float* highlightMap) {
    const int W = s_.width, H = s_.height, R = s_.maxRadius;
    const double maxArea = static_cast<double>(2 * R + 1) * static_cast<double>(2 * R + 1);
    const float t1 = R == 1 ? 1.0f : static_cast<float>(std::acos(1.0 - 2.0 / R) / std::numbers::pi);
    const bool first = pass == 0;
    const bool fading = first && s_.fade != 1.0f;
    const bool lifting = first && (s_.fade == 1.0f || s_.highlights != 0.0f);
    const float A = static_cast<float>(s_.innerRadius);
    const float band = static_cast<float>(s_.outerRadius - s_.innerRadius);

    const auto F = [&](int y, int x, int k, double area, const PassAux& aux) {
        Px v = table.boxMean(x, y, k, area);
        if (lifting) addHighlight(v, aux.m, aux.h);
        if (fading) applyFade(v, aux.fade);
        dst_[static_cast<std::size_t>(y) * W + x] = v;
    };
    const auto full = [&](int y, int from, int to) {
        for (int x = from; x < to; ++x) {
            const float m = highlightMap ? highlightMap[static_cast<std::size_t>(y) * W + x] : 0.0f;
            F(y, x, R, maxArea, PassAux{s_.fade, m, s_.highlights});
        }
    };
    const auto transition = [&](int y, int from, int to) {
        for (int x = from; x < to; ++x) {
            const float u = (distance(x, y) - A) / band;
            const float c = std::cos(u * std::numbers::pi_v<float>);
            const float s = 0.5f - 0.5f * c;
            const int k =
                std::min(std::max(static_cast<int>(static_cast<float>(R) * s + 1.0f - static_cast<float>(pass)), 1), R);
            const std::size_t i = static_cast<std::size_t>(y) * W + x;
            const float m = highlightMap ? highlightMap[i] : 0.0f;
            F(y, x, k, static_cast<double>(2 * k + 1) * static_cast<double>(2 * k + 1),
              PassAux{0.5f * (c * (1.0f - s_.fade) + 1.0f + s_.fade), m, s * s_.highlights});
            if (u < t1) {
                // Hides the step from no blur to a 3 x 3 box at the inner edge.
                const float w = u / t1;
                const Px& o = src_[i];
                Px& d = dst_[i];
                d = {o.r + (d.r - o.r) * w, o.g + (d.g - o.g) * w, o.b + (d.b - o.b) * w};
            }
        }
    };
    forEachRowUnlessStopped(H, status_, [&](int y) {
        const BlurRowRange& r = ranges[y];
        full(y, 0, r.b0);
        transition(y, r.b0, r.b1);
        transition(y, r.b2, r.b3);
        full(y, r.b3, W);
    });
}

void GradientBlur::markPoint(int x, int y) {
    const int d = s_.minSide / 400;
    if (d <= 0) return;
    const int W = s_.width, H = s_.height;
    const int y0 = std::max(y - d, 0), y1 = std::min(y + d, H);
    const int x0 = std::max(x - d, 0), x1 = std::min(x + d, W);
    for (int yy = y0; yy < y1; ++yy)
        for (int xx = x0; xx < x1; ++xx) dst_[static_cast<std::size_t>(yy) * W + xx] = Px(1.0f);
}

float CircleGradientBlur::distance(int x, int y) const {
    const float dx = static_cast<float>(x - s_.centerX), dy = static_cast<float>(y - s_.centerY);
    return std::sqrt(dx * dx + dy * dy);
}

void CircleGradientBlur::fillRowRanges(BlurRowRange* table) const {
    const int W = s_.width;
    const std::int64_t A = s_.innerRadius, B = s_.outerRadius, cx = s_.centerX;
    for (int y = 0; y < s_.height; ++y) {
        const std::int64_t dy = static_cast<std::int64_t>(y) - s_.centerY;
        const std::int64_t o = B * B - dy * dy, i = A * A - dy * dy;
        if (o <= 0) continue;
        const auto so = static_cast<std::int64_t>(std::sqrt(static_cast<double>(o)));
        BlurRowRange& r = table[y];
        r.b0 = clampTo(cx - so, W);
        if (i <= 0) {
            r.b1 = r.b2 = r.b3 = clampTo(cx + so, W);
        } else {
            const auto si = static_cast<std::int64_t>(std::sqrt(static_cast<double>(i)));
            r.b1 = clampTo(cx - si, W);
            r.b2 = clampTo(cx + si, W);
            r.b3 = clampTo(cx + so, W);
        }
    }
}

void CircleGradientBlur::drawControlPoints() {
    const int cx = s_.centerX, cy = s_.centerY, A = s_.innerRadius, M = s_.markerRadius;
    markPoint(cx, cy);
    markPoint(cx + A, cy);
    markPoint(cx - A, cy);
    markPoint(cx + M, cy);
    markPoint(cx - M, cy);
    markPoint(cx, cy + A);
    markPoint(cx, cy - A);
    markPoint(cx, cy + M);
    markPoint(cx, cy - M);
}

float LinearGradientBlur::distance(int x, int y) const {
    const float t = s_.angle;
    return std::fabs((static_cast<float>(x - s_.centerX) * std::tan(t) + static_cast<float>(s_.centerY - y)) *
                     std::cos(t));
}

void LinearGradientBlur::fillRowRanges(BlurRowRange* table) const {
    const int W = s_.width, H = s_.height;
    const float A = static_cast<float>(s_.innerRadius), B = static_cast<float>(s_.outerRadius);
    const float cx = static_cast<float>(s_.centerX), cy = static_cast<float>(s_.centerY);
    if (s_.angleDegrees >= 1.0f && s_.angleDegrees <= 179.0f) {
        const float t = s_.angle;
        const float tn = std::tan(t);
        const std::int64_t v = truncWide(std::fabs(B / std::cos(t)));
        const std::int64_t aw = truncWide(A / std::sin(t)), bw = truncWide(B / std::sin(t));
        const float ct = 1.0f / tn;
        const std::int64_t yL = truncWide(cy - cx * tn), yR = truncWide((static_cast<float>(W) - cx) * tn + cy);
        const int from = clampTo(std::min(yL, yR) - v, H), to = clampTo(std::max(yL, yR) + v, H);
        const float offset = cx - ct * cy;
        for (int y = from; y < to; ++y) {
            const std::int64_t xc = truncWide(static_cast<float>(y) * ct + offset);
            table[y] = {clampTo(xc - bw, W), clampTo(xc - aw, W), clampTo(xc + aw, W), clampTo(xc + bw, W)};
        }
        return;
    }
    // Within a degree of horizontal: whole rows.
    const std::int64_t icy = s_.centerY, iA = s_.innerRadius, iB = s_.outerRadius;
    for (int y = clampTo(icy - iB, H); y < clampTo(icy - iA, H); ++y) table[y].b0 = 0;
    for (int y = clampTo(icy - iA, H); y < clampTo(icy + iA, H); ++y) table[y].b0 = table[y].b1 = 0;
    for (int y = clampTo(icy + iA, H); y < clampTo(icy + iB, H); ++y) table[y].b0 = 0;
}

void LinearGradientBlur::drawControlPoints() {
    const float t = s_.angle;
    const int cx = s_.centerX, cy = s_.centerY;
    const float A = static_cast<float>(s_.innerRadius), B = static_cast<float>(s_.outerRadius);
    const float M = static_cast<float>(s_.markerRadius);
    markPoint(cx, cy);
    const int p = static_cast<int>(std::fabs(std::cos(t) * A)), q = static_cast<int>(std::sin(t) * A);
    markPoint(cx + q, cy + p);
    markPoint(cx - q, cy - p);
    const int p2 = static_cast<int>(std::fabs(std::cos(t) * M)), q2 = static_cast<int>(std::sin(t) * B);
    markPoint(cx + q2, cy + p2);
    markPoint(cx - q2, cy - p2);
}

}  // namespace vusk
