// The search of the aberration estimates and the radial resampling of the
// reduces.
#include "profiles/ChromaticAberration.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include <tbb/parallel_for.h>

#include "color/ColorConversions.h"
#include "core/MemoryManager.h"
#include "filters/EdgeMask.h"

namespace vusk {

namespace {

// Passed to buildEdgeMask by every estimate. The scale that goes with it differs: 10 for the
// four-element layout, 1 for the two RGB estimates.
constexpr float kEdgeAmount = 0.2f;
constexpr float kPlanarEdgeScale = 10.0f;
constexpr float kRgbEdgeScale = 1.0f;
constexpr std::size_t kMaxSamplePoints = 128;
// Each window spans this many offset units and starts centred on 0.
constexpr float kWindowWidth = 0.001f;
constexpr float kWindowStart = -0.0005f;
// A window of 0.001 holds about 200 of these steps, so the two-dimensional search tries about
// 40,000 pairs in a pass.
constexpr float kGridStep = 0.000005f;
// About 2,000 steps in a window. Trying pairs would take about 4 million costs in a pass, so this
// step goes with the separable search, which needs about 4,000.
constexpr float kBandStep = 0.0000005f;
// The first pass covers offsets up to 0.0005 and each move shifts a window by its width, so four
// passes reach about 0.0035 in either direction.
constexpr int kMaxPasses = 4;

// Amounts to e > 0.105.
inline bool isEdge(float e) { return 10.0f * e - 0.3f > 0.75f; }

// The lower of two neighbouring indices and the distance from it. The distance lies in 0 to 2
// rather than 0 to 1, because the last cell is also used past its end.
struct Cell {
    int first;
    float fraction;
};

// Clamped to [0, side]; the last cell continues linearly past its end.
inline Cell cellOf(float t, int side) {
    // Capping first at side - 2 keeps first + 1 inside the row. With side 100, t = 99.5 gives
    // first 98 and fraction 1.5, so the weights are -0.5 and 1.5. A side below 2 would make first
    // negative, which is why the public functions return early for such sizes.
    const float s = static_cast<float>(side);
    const float clamped = t > 0.0f ? (t > s ? s : t) : 0.0f;
    const int first = static_cast<int>(std::min(clamped, s - 2.0f));
    return {first, clamped - static_cast<float>(first)};
}

// The centre is half the size, measured in pixel indices: 50 for a width of 100. Estimates and
// reduces both use it, so an offset means the same shift in each.
struct Geometry {
    int w, h;
    float cx, cy;
    Geometry(int width, int height)
        : w(width), h(height), cx(0.5f * static_cast<float>(width)), cy(0.5f * static_cast<float>(height)) {}
};

// Element e of the pixels (stride floats each) read at the position of offset k.
inline float readElement(const float* pixels, int stride, int e, const Geometry& g, float x, float y, float k) {
    // The distance from the centre is scaled by 1 + k. With w = 4000, x = 3000 and k = 0.0005, the
    // distance 1000 becomes 1000.5 and the read falls halfway between columns 3000 and 3001. With
    // k = 0 the pixel itself is returned.
    const Cell cx = cellOf(g.cx + (1.0f + k) * (x - g.cx), g.w);
    const Cell cy = cellOf(g.cy + (1.0f + k) * (y - g.cy), g.h);
    const float fx = cx.fraction, fy = cy.fraction;
    const float* p = pixels + (static_cast<std::size_t>(cy.first) * g.w + cx.first) * stride + e;
    const std::size_t right = stride, down = static_cast<std::size_t>(g.w) * stride;
    return (1.0f - fx) * (1.0f - fy) * p[0] + fx * (1.0f - fy) * p[right] + (1.0f - fx) * fy * p[down] +
           fx * fy * p[down + right];
}

struct Point {
    std::int32_t x, y;
};

// Up to 128 of the qualifying pixels, spread evenly along the raster order.
template <typename Qualifies>
std::vector<Point> selectSamplePoints(int w, int h, Qualifies qualifies) {
    // The total must be known before the spacing can be worked out, so the picture is scanned
    // twice. qualifies therefore has to give the same answer both times.
    std::uint64_t count = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (qualifies(static_cast<std::size_t>(y) * w + x)) ++count;
    const std::uint64_t n = std::min<std::uint64_t>(count, kMaxSamplePoints);
    std::vector<Point> points;
    points.reserve(n);
    std::uint64_t i = 0;
    for (int y = 0; y < h && count; ++y)
        for (int x = 0; x < w; ++x)
            if (qualifies(static_cast<std::size_t>(y) * w + x)) {
                // Takes pixel i when the scaled count i * n / count steps up. With 256 qualifying
                // pixels n is 128 and every second one is taken; with 128 or fewer each one is.
                // The quotient rises from 0 to n by at most 1 at a time, so exactly n points
                // result.
                if ((i + 1) * n / count > i * n / count) points.push_back({x, y});
                ++i;
            }
    return points;
}

struct Window {
    float lo = kWindowStart, hi = -kWindowStart;
};

// The windows' scan values: lo, lo + s, ... while not above hi.
std::vector<float> scanValues(const Window& w, float step) {
    std::vector<float> values;
    // The step is added up in float, so the last value can fall slightly short of hi. That is why
    // moveWindow compares with the last scanned value and not with the window's end.
    for (float v = w.lo; v <= w.hi; v += step) values.push_back(v);
    return values;
}

// Moves the window whose best lies on an end; false when it stays.
bool moveWindow(Window& w, const std::vector<float>& values, float best) {
    if (values.empty()) return false;
    // Exact comparison works because best is a copy of a scanned value. It may stem from an
    // earlier pass: a window moved upwards that brings nothing better still has best as its first
    // value, and so turns back down. The pass limit ends such turning.
    if (best == values.front()) {
        w = {best - kWindowWidth, best};
        return true;
    }
    if (best == values.back()) {
        w = {best, best + kWindowWidth};
        return true;
    }
    return false;
}

struct SearchResult {
    float red = 0.0f, blue = 0.0f;
};

// cost(r, b) over the windows, two-dimensional or separable (red with blue
// at 0, then blue with the best red), at most four passes.
template <typename Cost>
SearchResult searchOffsets(Cost cost, float step, bool separable, bool printPasses) {
    Window red, blue;
    // Carried over from pass to pass together with best, so a moved window has to beat everything
    // tried before. The strict comparison keeps the earliest of equal costs, and a NaN cost is not
    // taken.
    float bestCost = std::numeric_limits<float>::max();
    SearchResult best;
    for (int pass = 0; pass < kMaxPasses; ++pass) {
        if (printPasses) std::printf("search: %f %f %f %f\n", red.lo, red.hi, blue.lo, blue.hi);
        const std::vector<float> rs = scanValues(red, step), bs = scanValues(blue, step);
        if (separable) {
            for (float r : rs)
                if (const float c = cost(r, 0.0f); c < bestCost) bestCost = c, best.red = r;
            for (float b : bs)
                if (const float c = cost(best.red, b); c < bestCost) bestCost = c, best.blue = b;
        } else {
            for (float r : rs)
                for (float b : bs)
                    if (const float c = cost(r, b); c < bestCost) bestCost = c, best.red = r, best.blue = b;
        }
        // Two separate calls, since joining them with || would leave the blue window where it is
        // whenever the red one moves.
        const bool movedRed = moveWindow(red, rs, best.red);
        const bool movedBlue = moveWindow(blue, bs, best.blue);
        if (!movedRed && !movedBlue) break;
    }
    return best;
}

inline float saturationOf(float r, float g, float b) {
    float s;
    rgbToHsvSaturation(&s, r, g, b);
    return s;
}

// The planar and RGB estimates share everything but the pixel layout.
SearchResult estimateFromPlanes(const float* pixels, int stride, int firstElement, int w, int h, float* L, float* E,
                                float edgeScale, bool printPasses) {
    // Luminance first, then its edge mask, then a search over points on edges only. Misaligned
    // channels leave coloured fringes there, so the pair of offsets with the lowest mean
    // saturation is taken as the best alignment.
    tbb::parallel_for(0, h, [&](int y) {
        for (std::size_t i = static_cast<std::size_t>(y) * w, e = i + w; i < e; ++i) {
            const float* p = pixels + i * stride + firstElement;
            L[i] = 0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2];
        }
    });
    buildEdgeMask(L, E, w, h, kEdgeAmount, edgeScale);
    const std::vector<Point> points = selectSamplePoints(w, h, [&](std::size_t i) { return isEdge(E[i]); });
    // A mean over no points would make every candidate an improvement.
    if (points.empty()) return {};
    const Geometry g(w, h);
    const float inverseCount = 1.0f / static_cast<float>(points.size());
    auto cost = [&](float r, float b) {
        float sum = 0.0f;
        for (const Point& pt : points) {
            const float x = static_cast<float>(pt.x), y = static_cast<float>(pt.y);
            const float R = readElement(pixels, stride, firstElement, g, x, y, r);
            // Green is the reference and is read in place; only red and blue are shifted against
            // it.
            const float G = pixels[(static_cast<std::size_t>(pt.y) * w + pt.x) * stride + firstElement + 1];
            const float B = readElement(pixels, stride, firstElement + 2, g, x, y, b);
            sum += saturationOf(R, G, B);
        }
        return sum * inverseCount;
    };
    return searchOffsets(cost, kGridStep, false, printPasses);
}

}  // namespace

// Pixels have four floats with red, green and blue at elements 1 to 3. The results are offsets
// from a magnification of 1, as chromaticAberrationReduce takes them; green stays 0.
void chromaticAberrationsEstimate(const float* pixels, int w, int h, float& red, float& green, float& blue) {
    red = green = blue = 0.0f;
    if (w < 2 || h < 2) return;
    const std::size_t n = static_cast<std::size_t>(w) * h;
    PoolBlock luminance(n * sizeof(float)), edges(n * sizeof(float));
    const SearchResult r =
        estimateFromPlanes(pixels, 4, 1, w, h, luminance.as<float>(), edges.as<float>(), kPlanarEdgeScale, true);
    red = r.red;
    blue = r.blue;
}

void chromaticAberrationsEstimate(const PixelRGB<float>* pixels, int w, int h, float& red, float& green, float& blue) {
    red = green = blue = 0.0f;
    if (w < 2 || h < 2) return;
    const std::size_t n = static_cast<std::size_t>(w) * h;
    std::vector<float> L(n), E(n);
    // The cast below treats the picture as plain floats, three to a pixel, which holds only
    // without padding in the struct.
    static_assert(sizeof(PixelRGB<float>) == 3 * sizeof(float));
    const SearchResult r = estimateFromPlanes(reinterpret_cast<const float*>(pixels), 3, 0, w, h, L.data(), E.data(),
                                              kRgbEdgeScale, false);
    red = r.red;
    blue = r.blue;
    std::printf("Chromatic Aberration Estimate: %f %f %f\n", red, 0.0, blue);
}

// Splits the luminance range into bands and searches each one separately. Unlike the other
// estimates it returns magnifications, 1 plus the offset, so 1 must be subtracted before passing
// them to chromaticAberrationReduce. Cancellation throws between stages and between bands, not
// within a search.
std::vector<std::pair<float, float>> chromaticAberrationsEstimate(const PixelRGB<float>* pixels, int w, int h,
                                                                  std::uint64_t bands,
                                                                  std::shared_ptr<ImageProcessingStatus> status) {
    auto checkCancel = [&] {
        if (status) status->throwIfCanceled();
    };
    std::vector<std::pair<float, float>> result(bands, {0.0f, 0.0f});
    if (bands == 0) return result;
    // Too small to read between pixels: no measurable magnification.
    if (w < 2 || h < 2) {
        std::fill(result.begin(), result.end(), std::pair<float, float>{1.0f, 1.0f});
        return result;
    }
    const std::size_t n = static_cast<std::size_t>(w) * h;
    const float* values = reinterpret_cast<const float*>(pixels);
    std::vector<float> L(n), E(n);
    tbb::parallel_for(std::size_t(0), n, [&](std::size_t i) {
        L[i] = 0.299f * pixels[i].r + 0.587f * pixels[i].g + 0.114f * pixels[i].b;
    });
    checkCancel();
    buildEdgeMask(L.data(), E.data(), w, h, kEdgeAmount, kRgbEdgeScale);
    checkCancel();
    const std::uint64_t Q = static_cast<std::uint64_t>(w / 2);
    const float inverseQ = 1.0f / static_cast<float>(Q);
    const Geometry g(w, h);
    for (std::uint64_t band = 0; band < bands; ++band) {
        // Band limits are rounded down to multiples of 1/Q. With w = 1000 and three bands, Q is
        // 500 and the limits are 0, 0.332, 0.666 and about 1.
        const float lo = static_cast<float>(band * Q / bands) * inverseQ;
        const float hi = static_cast<float>((band + 1) * Q / bands) * inverseQ;
        // Both limits are inclusive, so a pixel exactly on one can count for two neighbouring
        // bands.
        const std::vector<Point> points =
            selectSamplePoints(w, h, [&](std::size_t i) { return lo <= L[i] && L[i] <= hi && isEdge(E[i]); });
        SearchResult best;
        if (!points.empty()) {
            const float inverseCount = 1.0f / static_cast<float>(points.size());
            auto cost = [&](float r, float b) {
                float sum = 0.0f;
                for (const Point& pt : points) {
                    const float x = static_cast<float>(pt.x), y = static_cast<float>(pt.y);
                    const float R = readElement(values, 3, 0, g, x, y, r);
                    const float G = pixels[static_cast<std::size_t>(pt.y) * w + pt.x].g;
                    const float B = readElement(values, 3, 2, g, x, y, b);
                    // The cost here is the larger distance of red or blue from green, not the
                    // saturation used by the other estimates.
                    sum += std::max(std::fabs(G - R), std::fabs(G - B));
                }
                return sum * inverseCount;
            };
            best = searchOffsets(cost, kBandStep, true, false);
        }
        // A band without sample points keeps the zero offsets and gives {1, 1}, meaning no shift.
        result[band] = {1.0f + best.red, 1.0f + best.blue};
        checkCancel();
    }
    return result;
}

// Resamples into a separate block and copies back at the end: a result reads neighbouring pixels,
// which have to be the original ones while rows run in parallel.
void chromaticAberrationReduce(float* pixels, int w, int h, float red, float green, float blue, bool force) {
    if (w < 2 || h < 2) return;
    const std::size_t n = static_cast<std::size_t>(w) * h;
    PoolBlock block(n * 4 * sizeof(float));
    float* out = block.as<float>();
    const Geometry g(w, h);
    tbb::parallel_for(0, h, [&](int y) {
        const float fy = static_cast<float>(y);
        for (int x = 0; x < w; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * w + x;
            const float fx = static_cast<float>(x);
            const float* in = pixels + 4 * i;
            float R = readElement(pixels, 4, 1, g, fx, fy, red);
            float G = readElement(pixels, 4, 2, g, fx, fy, green);
            float B = readElement(pixels, 4, 3, g, fx, fy, blue);
            if (!force) {
                float h0, s0, v0, h1, s1, v1;
                rgbToHsv(&h0, &s0, &v0, in[1], in[2], in[3]);
                rgbToHsv(&h1, &s1, &v1, R, G, B);
                // Without force a pixel is replaced only when that does not raise its saturation.
                // Going from 0.2 to 0.3 keeps the old colour; an equal value takes the new one.
                if (s0 < s1) R = in[1], G = in[2], B = in[3];
            }
            float* o = out + 4 * i;
            // Element 0 is no colour channel here and passes through unshifted.
            o[0] = in[0];
            o[1] = R, o[2] = G, o[3] = B;
        }
    });
    std::memcpy(pixels, out, n * 4 * sizeof(float));
}

// Has no saturation test, so each pixel takes its resampled value, as the four-element form does
// with force set.
void chromaticAberrationReduce(PixelRGB<float>* pixels, int w, int h, float red, float green, float blue) {
    if (w < 2 || h < 2) return;
    const std::size_t n = static_cast<std::size_t>(w) * h;
    std::vector<PixelRGB<float>> out(n);
    const float* values = reinterpret_cast<const float*>(pixels);
    const Geometry g(w, h);
    tbb::parallel_for(0, h, [&](int y) {
        const float fy = static_cast<float>(y);
        for (int x = 0; x < w; ++x) {
            const float fx = static_cast<float>(x);
            out[static_cast<std::size_t>(y) * w + x] = {readElement(values, 3, 0, g, fx, fy, red),
                                                        readElement(values, 3, 1, g, fx, fy, green),
                                                        readElement(values, 3, 2, g, fx, fy, blue)};
        }
    });
    std::copy(out.begin(), out.end(), pixels);
}

}  // namespace vusk
