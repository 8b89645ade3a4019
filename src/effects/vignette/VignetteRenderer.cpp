/*
 * Weighs pixels by their distance to a curve and blends each one by its weight. buildArc samples
 * the top-left quarter of the shape, placeOutline shifts and extends it and finds where each row
 * crosses it, and runRows goes over that quarter. plotSymmetric carries each weight to as many as
 * four pixels through applyWeight. The steps must run in this order, after the caller has set the
 * size, centre, centre shifts, feather radius and strength, since the parallel rows rely on all of
 * it staying fixed.
 */
#include "effects/vignette/VignetteRenderer.h"

#include <algorithm>
#include <cmath>

#include "color/SCurve.h"
#include "filters/PixelLoops.h"

namespace vusk {

namespace {

// The Bezier handle length that makes a cubic arc close to a quarter circle.
constexpr float kHandle = 0.55f;

float clamp01(float v) { return std::min(std::max(v, 0.0f), 1.0f); }

float blendChannel(VignetteBlend blend, float c, float ws) {
    switch (blend) {
        case VignetteBlend::Screen: return 1.0f - (1.0f - c) * (1.0f - ws);
        case VignetteBlend::Multiply: return (1.0f - ws) * c;
        case VignetteBlend::SCurveDarken: {
            // Darkened in the S-curve's linear domain over [0.05, 0.95]; the
            // part above 1 passes.
            const float e = c > 1.0f ? c - 1.0f : 0.0f;
            const float y = applySCurve(applyInverseSCurve(0.9f * (c - e) + 0.050000012f) * (1.0f - ws));
            // Undoes the 0.9 scale and 0.05 offset of the line above and puts the excess back;
            // vignettePixel then clamps the sum to 1.
            return 1.1111112f * y + e - 0.05555557f;
        }
    }
    return c;
}

// The centre's brightening, fading out as the weight reaches 1.
void applyInnerLight(float l, float weight, float& r, float& g, float& b) {
    if (1.0f - weight == 0.0f) return;
    // At l = 0.5 and weight 0, a is 1 and k is 1.175, so a channel at 0.5 goes by way of 0.75 and
    // 0.881 to 0.794.
    const float a = l + 0.5f;
    const float k = 1.0f + 0.35f * l;
    for (float* c : {&r, &g, &b}) {
        const float e = *c > 1.0f ? *c - 1.0f : 0.0f;
        const float c1 = *c - e;
        const float lit =
            c1 + (1.0f - weight) * (k * ((1.0f - 2.0f * a) * c1 * c1 + 2.0f * a * c1) + (1.0f - k) / 2.0f - c1);
        *c = clamp01(lit + e);
    }
}

float distance(const _Point<float>& p, float x, float y) { return std::hypot(p.x - x, p.y - y); }

}  // namespace

void CheatVignette::applyWeight(int index, float weight, float weightedStrength) {
    output[index] = vignettePixel(input[index], weight, weightedStrength);
}

void RotatedVignette::applyWeight(int index, float weight, float) { mask[static_cast<std::size_t>(index)] = weight; }

PixelRGB<float> CheatVignette::vignettePixel(PixelRGB<float> p, float weight, float weightedStrength) const {
    if (innerLight > 0.0f) applyInnerLight(innerLight, weight, p.r, p.g, p.b);
    // Nothing is blended at weight 0, and without inner light the pixel leaves unclamped, values
    // above 1 included.
    if (weight == 0.0f) return p;
    return {clamp01(blendChannel(blend, p.r, weightedStrength)), clamp01(blendChannel(blend, p.g, weightedStrength)),
            clamp01(blendChannel(blend, p.b, weightedStrength))};
}

// The arc runs from the middle of the left side to the middle of the top, with the frame's corner
// at (0, 0). For 1000 x 800, size 0.5 and roundness 0 it goes from (0, 400) to (500, 0), a quarter
// ellipse touching the edges. Roundness -1 shrinks it to an 80-pixel corner, and 1 gives nearly a
// quarter circle of radius 450.
bool CheatVignette::buildArc(int w, int h, float s, float r) {
    const float c = static_cast<float>(std::min(w, h)) * 0.1f;
    const float half = 0.5f * c;
    const float k = s + 0.5f;
    const float a = (1.0f - s) * half - s * half;
    const float hw = static_cast<float>(w / 2);
    const float hh = static_cast<float>(h / 2);
    const float w2 = static_cast<float>(w) * 0.5f;
    const float h2 = static_cast<float>(h) * 0.5f;
    float ax, ay, bx, by;
    if (r <= 0.0f) {
        const float t = r + 1.0f;
        const float u = -r;
        ax = t * ((a - hw) * k + hw) + u * a;
        ay = t * ((h2 - hh) * k + hh) + u * c;
        bx = t * ((w2 - hw) * k + hw) + u * c;
        by = t * ((a - hh) * k + hh) + u * a;
    } else {
        const float m = (hw + hh) / 2.0f;
        ax = ((1.0f - r) * a + r * (hw - m) - hw) * k + hw;
        ay = ((1.0f - r) * h2 + r * hh - hh) * k + hh;
        bx = ((1.0f - r) * w2 + r * hw - hw) * k + hw;
        by = ((1.0f - r) * a + r * (hh - m) - hh) * k + hh;
    }
    const _Point<float> p0{ax, ay}, p1{ax, ay - kHandle * (ay - by)}, p2{bx - kHandle * (bx - ax), by}, p3{bx, by};
    const int n = static_cast<int>(2.0f * std::max(ay - by, bx - ax));
    outline.clear();
    if (n <= 0) return false;
    for (int i = 0; i < n; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(n);
        const float u = 1.0f - t;
        const float b0 = u * u * u, b1 = 3.0f * u * u * t, b2 = 3.0f * u * t * t, b3 = t * t * t;
        outline.push_back(
            {b0 * p0.x + b1 * p1.x + b2 * p2.x + b3 * p3.x, b0 * p0.y + b1 * p1.y + b2 * p2.y + b3 * p3.y});
    }
    // Ascending y puts the top end, with the largest x, in front. placeOutline extends both ends
    // and searches by y on that basis.
    std::stable_sort(outline.begin(), outline.end(), [](const auto& l, const auto& rr) { return l.y < rr.y; });
    return true;
}

void CheatVignette::placeOutline(float dx, float dy) {
    for (auto& p : outline) {
        p.x += dx;
        p.y += dy;
    }
    topRow = static_cast<int>(outline.front().y);
    const float lastRow = static_cast<float>(std::max(centreY, height - centreY - 1));
    while (outline.back().y <= lastRow) outline.push_back({outline.back().x, outline.back().y + 0.5f});
    const float lastColumn = static_cast<float>(std::max(centreX, width - centreX - 1));
    while (outline.front().x <= lastColumn) outline.push_front({outline.front().x + 0.5f, outline.front().y});
    const _Point<float> last = outline.back();
    // A far end point that stops the walk in runRow. The last real point is the one before it,
    // hence the size - 2 below.
    outline.push_back({10.0f * last.x, 10.0f * last.y});

    rows = std::clamp(static_cast<int>(outline[outline.size() - 2].y) + 1, 1, std::max(height, 1));
    startColumn = std::clamp(static_cast<int>(outline.front().x) + 1, 0, std::max(width - 1, 0));
    // Rows above the outline keep this boundary right of startColumn, so runRow treats them as
    // wholly outside.
    rowBoundaries.assign(static_cast<std::size_t>(rows), static_cast<float>(startColumn + 1));
    for (int j = std::max(static_cast<int>(outline.front().y), 0); j < rows; ++j) {
        const auto it = std::lower_bound(outline.begin(), outline.end(), static_cast<float>(j),
                                         [](const _Point<float>& p, float y) { return p.y < y; });
        if (it != outline.end()) rowBoundaries[static_cast<std::size_t>(j)] = it->x;
    }
}

bool CheatVignette::isCanonicalTarget(int y) const { return centreShiftY > 0 ? y > height - 1 - rows : y < rows; }

void CheatVignette::plotSymmetric(int x, int y, float weight) {
    const float ws = weight * absoluteStrength;
    const int xm = mirrorX(x);
    const int ym = mirrorY(y);
    applyWeight(ym * width + xm, weight, ws);
    // Mirrored about the centre: with width 1000 and centreX 300, canonical column 500 is real
    // column 499 and its mirror is 101, while canonical column 0 is real column 999 and has no
    // mirror inside.
    const int x2 = 2 * centreX - xm;
    const bool xInside = x2 >= 0 && x2 < width;
    if (xInside) applyWeight(ym * width + x2, weight, ws);
    const int y2 = 2 * centreY - ym;
    // A row that some canonical row writes directly belongs to that row's
    // task alone; a mirrored write there would race with it.
    if (y2 < 0 || y2 >= height || (y2 != ym && isCanonicalTarget(y2))) return;
    applyWeight(y2 * width + xm, weight, ws);
    if (xInside) applyWeight(y2 * width + x2, weight, ws);
}

void CheatVignette::runRow(int j) {
    const float y = static_cast<float>(j);
    const float f = featherRadius;
    // Both weights are 0.5 on the outline, so they join there; half a radius away they are 0.125
    // inside and 0.875 outside. The radius must be above 0 for the division.
    const auto insideWeight = [f](float d) {
        if (d >= f) return 0.0f;
        const float t = 0.5f - d / (2.0f * f);
        return 2.0f * t * t;
    };
    const auto outsideWeight = [f](float d) {
        if (d >= f) return 1.0f;
        const float t = 0.5f - d / (2.0f * f);
        return 1.0f - 2.0f * t * t;
    };
    const int last = static_cast<int>(outline.size()) - 1;
    const float boundary = rowBoundaries[static_cast<std::size_t>(j)];
    int k = 0;
    const auto nearest = [&](int xi) {
        const float x = static_cast<float>(xi);
        if (k >= last) return distance(outline[static_cast<std::size_t>(last - 1)], x, y);
        float d = distance(outline[static_cast<std::size_t>(k)], x, y);
        // Columns are visited from right to left and the outline's x falls as its index grows, so
        // k only moves forward and carries over from one column to the next. Reversing either loop
        // below would break this search.
        while (k < last) {
            const float next = distance(outline[static_cast<std::size_t>(k + 1)], x, y);
            if (next > d) break;
            ++k;
            d = next;
        }
        if (j > topRow) d = std::min(d, std::fabs(boundary - x));
        return d;
    };
    const int b = std::clamp(static_cast<int>(std::round(boundary)), 0, width);
    for (int x = startColumn; x >= b; --x) plotSymmetric(x, j, insideWeight(nearest(x)));
    const int kStar = k;
    for (int x = b - 1; x >= 0; --x) plotSymmetric(x, j, outsideWeight(nearest(x)));
    // Column b was already plotted as inside. The outline point nearest to it now decides its
    // side, and this later write replaces the first. kStar is saved beforehand because the outside
    // loop moves k.
    if (b > 0 && b < startColumn) {
        const float e = outline[static_cast<std::size_t>(kStar)].x - static_cast<float>(b);
        plotSymmetric(b, j, e > 0.0f ? outsideWeight(std::fabs(e)) : insideWeight(std::fabs(e)));
    }
}

void CheatVignette::runRows() {
    forEachRow(rows, [this](int j) { runRow(j); });
}

}  // namespace vusk
