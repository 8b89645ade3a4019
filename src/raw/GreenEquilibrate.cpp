#include "raw/GreenEquilibrate.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "color/BuiltinCurves.h"
#include "filters/FilterBuffers.h"
#include "filters/PixelLoops.h"
#include "filters/ToneCurveRun.h"
#include "frame/Settings.h"
#include "raw/XTransInterpolate.h"

namespace vusk {

namespace {

constexpr float kThird = 0.33333334f;
// The green refinement follows the smoother direction only when the two
// gradients differ by more than two 8-bit steps.
constexpr float kDirectionThreshold = 2.0f / 255.0f;
constexpr float kDefaultGreenEquilibrate = 2.0f;
// Below this size the refinement and green balance have no interior to work
// on; such planes get the bilinear demosaic alone.
constexpr int kMinRefineWidth = 8;
constexpr int kMinRefineHeight = 8;

void throwIfCanceled(const std::shared_ptr<ImageProcessingStatus>& status) {
    if (status) status->throwIfCanceled();
}

// The Bayer geometry of one plane.
struct Bayer {
    int redX, redY;
    int greenParity() const { return 1 - ((redX + redY) & 1); }
    bool isGreen(int x, int y) const { return ((x + y) & 1) == greenParity(); }
    bool isRedRow(int y) const { return (y & 1) == redY; }
};

// The four neighbour means of site (x, y), each over the neighbours inside
// the plane; a site without any neighbour of a kind takes its own value.
struct Means {
    float h, v, g4, x;
};

Means edgeMeans(const float* p, int w, int h, int x, int y) {
    const std::size_t i = static_cast<std::size_t>(y) * w + x;
    const bool l = x > 0, r = x<w - 1, u = y> 0, d = y < h - 1;
    float hs = 0, vs = 0, xs = 0;
    int hn = 0, vn = 0, xn = 0;
    if (l) hs += p[i - 1], ++hn;
    if (r) hs += p[i + 1], ++hn;
    if (u) vs += p[i - w], ++vn;
    if (d) vs += p[i + w], ++vn;
    if (u && l) xs += p[i - w - 1], ++xn;
    if (u && r) xs += p[i - w + 1], ++xn;
    if (d && l) xs += p[i + w - 1], ++xn;
    if (d && r) xs += p[i + w + 1], ++xn;
    auto mean = [&](float s, int n) {
        switch (n) {
            case 0: return p[i];
            case 1: return s;
            case 2: return s * 0.5f;
            case 3: return s * kThird;
            default: return s * 0.25f;
        }
    };
    Means m;
    m.h = mean(hs, hn);
    m.v = mean(vs, vn);
    m.g4 = hn + vn == 4 ? (m.h + m.v) * 0.5f : mean(hs + vs, hn + vn);
    m.x = mean(xs, xn);
    return m;
}

inline Means interiorMeans(const float* p, std::size_t i, int w) {
    Means m;
    m.h = (p[i - 1] + p[i + 1]) * 0.5f;
    m.v = (p[i - w] + p[i + w]) * 0.5f;
    m.g4 = (m.h + m.v) * 0.5f;
    m.x = (p[i - w - 1] + p[i - w + 1] + p[i + w - 1] + p[i + w + 1]) * 0.25f;
    return m;
}

// Calls fn(x, means) for every site of row y; interior sites take the
// branch-free means.
template <typename F>
void forRowMeans(const float* p, int w, int h, int y, F fn) {
    const std::size_t row = static_cast<std::size_t>(y) * w;
    if (y == 0 || y == h - 1 || w < 3) {
        for (int x = 0; x < w; ++x) fn(x, edgeMeans(p, w, h, x, y));
        return;
    }
    fn(0, edgeMeans(p, w, h, 0, y));
    for (int x = 1; x < w - 1; ++x) fn(x, interiorMeans(p, row + x, w));
    fn(w - 1, edgeMeans(p, w, h, w - 1, y));
}

void bilinearRow(PixelRGB<float>* out, const float* p, int w, int h, int y, Bayer b) {
    const bool redRow = b.isRedRow(y);
    PixelRGB<float>* o = out + static_cast<std::size_t>(y) * w;
    const float* s = p + static_cast<std::size_t>(y) * w;
    forRowMeans(p, w, h, y, [&](int x, const Means& m) {
        if (b.isGreen(x, y))
            o[x] = redRow ? PixelRGB<float>{m.h, s[x], m.v} : PixelRGB<float>{m.v, s[x], m.h};
        else if (redRow)
            o[x] = {s[x], m.g4, m.x};
        else
            o[x] = {m.x, m.g4, s[x]};
    });
}

// Red and blue of row y from the difference plane; decode also turns the
// sRGB-encoded pixel back to linear values in the same pass.
void redBlueRow(PixelRGB<float>* out, const float* diff, int w, int h, int y, Bayer b, bool decode) {
    const bool redRow = b.isRedRow(y);
    PixelRGB<float>* o = out + static_cast<std::size_t>(y) * w;
    const float* d = diff + static_cast<std::size_t>(y) * w;
    forRowMeans(diff, w, h, y, [&](int x, const Means& m) {
        PixelRGB<float>& px = o[x];
        const float g = px.g;
        if (b.isGreen(x, y)) {
            px.r = (redRow ? m.h : m.v) + g;
            px.b = (redRow ? m.v : m.h) + g;
        } else if (redRow) {
            px.r = d[x] + g;
            px.b = m.x + g;
        } else {
            px.r = m.x + g;
            px.b = d[x] + g;
        }
    });
    // The row is still in cache: decode its three channels as one run.
    if (decode) {
        float* f = reinterpret_cast<float*>(o);
        static const CurveRun decodeRun(srgbDecodeCurve());
        decodeRun(f, f, static_cast<std::int64_t>(w) * 3);
    }
}

// The directional green of non-green site i (encoded plane T, centre c).
inline float refinedGreen(const float* T, std::size_t i, int w) {
    const float c = T[i];
    const float gH = std::fabs(T[i - 2] - 2 * c + T[i + 2]) + std::fabs(T[i - 1] - T[i + 1]);
    const float gV = std::fabs(T[i - 2 * w] - 2 * c + T[i + 2 * w]) + std::fabs(T[i - w] - T[i + w]);
    if (std::fabs(gH - gV) >= kDirectionThreshold) {
        if (gH >= gV) return (2 * T[i - w] + 2 * c + 2 * T[i + w] - T[i - 2 * w] - T[i + 2 * w]) * 0.25f;
        return (2 * T[i - 1] + 2 * c + 2 * T[i + 1] - T[i - 2] - T[i + 2]) * 0.25f;
    }
    return (2 * (T[i - w] + T[i + w] + T[i - 1] + T[i + 1]) + 4 * c - T[i - 2 * w] - T[i + 2 * w] - T[i - 2] -
            T[i + 2]) *
           0.125f;
}

}  // namespace

void demosaicBayerBilinear(PixelRGB<float>* out, const float* plane, int width, int height, int redX, int redY,
                           std::shared_ptr<ImageProcessingStatus> status) {
    const Bayer b{redX, redY};
    forEachRow(height, [&](int y) {
        bilinearRow(out, plane, width, height, y, b);
        throwIfCanceled(status);
    });
}

void interpolateRedBlueByDifference(PixelRGB<float>* out, const float* diff, int width, int height, int redX, int redY,
                                    std::shared_ptr<ImageProcessingStatus> status) {
    const Bayer b{redX, redY};
    forEachRow(height, [&](int y) {
        redBlueRow(out, diff, width, height, y, b, false);
        throwIfCanceled(status);
    });
}

namespace {

// The greens of a row, rounded up: the copy suppressGreenImbalance reads.
int greensPerRow(int width) { return (width % 2) + width / 2; }

// suppressGreenImbalance reading its copy of the greens from G
// (greensPerRow(width) x height floats).
void suppressGreenImbalanceWith(float* plane, int width, int height, float threshold, int redX, int redY, float* G) {
    const int gw = greensPerRow(width);
    const int s = redX + redY;
    forEachRow(height, [&](int r) {
        float* gr = G + static_cast<std::size_t>(r) * gw;
        const float* pr = plane + static_cast<std::size_t>(r) * width;
        for (int c = (r + s + 1) % 2; c < width; c += 2) gr[c / 2] = pr[c];
    });
    const float t6 = threshold * 6.0f;
    constexpr float eps = 1.0f;
    const int lastRow = height - 5;
    if (lastRow < 4) return;
    // The sites of one row are balanced a run at a time: consecutive green
    // sites of a row read consecutive entries of every green row, so the
    // compiler can take several sites per instruction; each site's value
    // comes from the same operations in the same order as one at a time.
    constexpr int kRun = 128;
    tbb::parallel_for(4, lastRow + 1, [&](int r) {
        const int first = 5 - ((r + s) % 2);
        if (first >= width - 6) return;
        const int sites = (width - 6 - first + 1) / 2;
        // Row r + a of the greens, entry (c + b) / 2 for site c = first + 2i
        // is at(a, b)[i].
        const auto at = [&](int a, int b) {
            return G + static_cast<std::size_t>(r + a) * gw + static_cast<std::size_t>((first + b) / 2);
        };
        const float *const nw1 = at(-1, -1), *const ne1 = at(-1, 1), *const sw1 = at(1, -1), *const se1 = at(1, 1);
        const float *const n2 = at(-2, 0), *const s2 = at(2, 0), *const w2 = at(0, -2), *const e2 = at(0, 2);
        const float* const in = at(0, 0);
        const float *const se2 = at(2, 2), *const nw2 = at(-2, -2), *const ne2 = at(-2, 2), *const sw2 = at(2, -2);
        const float *const se3 = at(3, 3), *const nw3 = at(-3, -3), *const ne3 = at(-3, 3), *const sw3 = at(3, -3);
        float* const out = plane + static_cast<std::size_t>(r) * width + first;
        float value[kRun];
        bool take[kRun];
        for (int start = 0; start < sites; start += kRun) {
            const int count = std::min(kRun, sites - start);
            for (int k = 0; k < count; ++k) {
                const int i = start + k;
                // The diagonal and the axial greens: their sums and the sums
                // of their pairwise differences, each added up from zero in
                // pair order (0 1, 0 2, 0 3, 1 2, 1 3, 2 3).
                const auto sum = [](float a, float b, float c, float d) { return 0.0f + a + b + c + d; };
                const auto spread = [](float a, float b, float c, float d) {
                    return 0.0f + std::fabs(a - b) + std::fabs(a - c) + std::fabs(a - d) + std::fabs(b - c) +
                           std::fabs(b - d) + std::fabs(c - d);
                };
                const float d1 = sum(nw1[i], ne1[i], sw1[i], se1[i]), d2 = sum(n2[i], s2[i], w2[i], e2[i]);
                const float c1 = spread(nw1[i], ne1[i], sw1[i], se1[i]), c2 = spread(n2[i], s2[i], w2[i], e2[i]);
                const float gin = in[i];
                const auto sq = [](float v) { return v * v; };
                const float gse = se1[i] + 0.5f * (gin - se2[i]);
                const float gnw = nw1[i] + 0.5f * (gin - nw2[i]);
                const float gne = ne1[i] + 0.5f * (gin - ne2[i]);
                const float gsw = sw1[i] + 0.5f * (gin - sw2[i]);
                const float wse = 1.0f / (sq(gin - se2[i]) + eps + sq(se3[i] - se1[i]));
                const float wnw = 1.0f / (sq(gin - nw2[i]) + eps + sq(nw3[i] - nw1[i]));
                const float wne = 1.0f / (sq(gin - ne2[i]) + eps + sq(ne3[i] - ne1[i]));
                const float wsw = 1.0f / (sq(gin - sw2[i]) + eps + sq(sw3[i] - sw1[i]));
                const float ginterp = (gse * wse + gnw * wnw + gne * wne + gsw * wsw) / (wnw + wse + wne + wsw);
                take[k] = (c1 + c2 < t6 * std::fabs(d1 - d2)) & (ginterp - gin < threshold * (ginterp + gin));
                value[k] = (ginterp + gin) * 0.5f;
            }
            for (int k = 0; k < count; ++k)
                if (take[k]) out[2 * (start + k)] = value[k];
        }
    });
}

// greenEquilibrate (planes of the refinement size) with its working planes
// given: T for the encoded plane (it may be raw itself), D for the colour
// differences (it may be T: the differences then overwrite the encoded
// plane once every green is refined) and G for the green copy
// (greensPerRow(width) x height).
void equilibrate(const float* raw, PixelRGB<float>* out, int width, int height, int redX, int redY,
                 const std::shared_ptr<ImageProcessingStatus>& status, float* T, float* D, float* G) {
    static const CurveRun encodeRun(srgbEncodeCurve());
    forEachPixelRun(width, height,
                    [&](std::int64_t begin, std::int64_t end) { encodeRun(raw + begin, T + begin, end - begin); });
    throwIfCanceled(status);

    const float threshold = getSetting<float>("RAW.greenEquilibrate", kDefaultGreenEquilibrate);
    if (threshold > 0.0f) suppressGreenImbalanceWith(T, width, height, threshold, redX, redY, G);

    demosaicBayerBilinear(out, T, width, height, redX, redY, status);

    // Green refinement inside a two-site border, then the colour difference
    // of the whole row in the same pass; differences that overwrite the
    // encoded plane wait for the refinement of every row, which reads two
    // rows up and down.
    const Bayer b{redX, redY};
    const bool overwrite = D == T;
    forEachRow(height, [&](int y) {
        const std::size_t row = static_cast<std::size_t>(y) * width;
        PixelRGB<float>* o = out + row;
        if (y >= 2 && y < height - 2) {
            for (int x = 2; x < width - 2; ++x) o[x].g = b.isGreen(x, y) ? T[row + x] : refinedGreen(T, row + x, width);
        }
        if (!overwrite)
            for (int x = 0; x < width; ++x) D[row + x] = T[row + x] - o[x].g;
        throwIfCanceled(status);
    });
    if (overwrite)
        forEachRow(height, [&](int y) {
            const std::size_t row = static_cast<std::size_t>(y) * width;
            const PixelRGB<float>* o = out + row;
            for (int x = 0; x < width; ++x) D[row + x] -= o[x].g;
        });

    forEachRow(height, [&](int y) {
        redBlueRow(out, D, width, height, y, b, true);
        throwIfCanceled(status);
    });
}

}  // namespace

void suppressGreenImbalance(float* plane, int width, int height, float threshold, int redX, int redY) {
    if (width <= 0 || height <= 0) return;
    // Only the greens are copied, so the reads never see the writes.
    FilterBuffer<float> copy(static_cast<std::size_t>(greensPerRow(width)) * height);
    suppressGreenImbalanceWith(plane, width, height, threshold, redX, redY, copy.get());
}

void greenEquilibrate(const float* raw, PixelRGB<float>* out, int width, int height, int redX, int redY,
                      std::shared_ptr<ImageProcessingStatus> status) {
    if (width <= 0 || height <= 0) return;
    if (width < kMinRefineWidth || height < kMinRefineHeight) {
        demosaicBayerBilinear(out, raw, width, height, redX, redY, status);
        return;
    }
    const std::size_t n = static_cast<std::size_t>(width) * height;
    FilterBuffer<float> encoded(n), difference(n), greens(static_cast<std::size_t>(greensPerRow(width)) * height);
    equilibrate(raw, out, width, height, redX, redY, status, encoded.get(), difference.get(), greens.get());
}

namespace {

// The in-place forms: plane is the encoded plane, D and G as for equilibrate.
void equilibrateInPlace(float* plane, PixelRGB<float>* out, int width, int height, int redX, int redY,
                        const std::shared_ptr<ImageProcessingStatus>& status, float* D, float* G) {
    if (width <= 0 || height <= 0) return;
    if (width < kMinRefineWidth || height < kMinRefineHeight) {
        demosaicBayerBilinear(out, plane, width, height, redX, redY, status);
        return;
    }
    equilibrate(plane, out, width, height, redX, redY, status, plane, D, G);
}

}  // namespace

void greenEquilibrateInPlace(float* plane, PixelRGB<float>* out, int width, int height, int redX, int redY,
                             std::shared_ptr<ImageProcessingStatus> status, float* scratch) {
    const std::size_t n = static_cast<std::size_t>(std::max(width, 0)) * std::max(height, 0);
    equilibrateInPlace(plane, out, width, height, redX, redY, status, scratch, scratch + n);
}

void greenEquilibrateOverwriting(float* plane, PixelRGB<float>* out, int width, int height, int redX, int redY,
                                 std::shared_ptr<ImageProcessingStatus> status, float* greens) {
    equilibrateInPlace(plane, out, width, height, redX, redY, status, plane, greens);
}

void balanceGreenMeans(float* plane, int width, int height, int redX, int redY) {
    const Bayer b{redX, redY};
    double sum[2] = {0, 0};
    std::int64_t count[2] = {0, 0};
    for (int r = 2; r <= height - 3; ++r) {
        const int first = b.isGreen(2, r) ? 2 : 3;
        const int e = b.isGreen(2, r) ? 1 : 0;
        for (int c = first; c < width - 2; c += 2) sum[r & 1] += plane[static_cast<std::size_t>(r) * width + c];
        count[r & 1] += (width - 4 + e) / 2;
    }
    for (int k = 0; k < 2; ++k)
        if (count[k] == 0 || sum[k] == 0) sum[k] = 1, count[k] = 1;
    const double mean[2] = {sum[0] / count[0], sum[1] / count[1]};
    const double target = (mean[0] + mean[1]) * 0.5;
    if (height - 2 < 3) return;
    for (int r = 2; r <= height - 3; ++r) {
        const double factor = target * (1.0 / mean[r & 1]);
        for (int c = b.isGreen(2, r) ? 2 : 3; c < width - 2; c += 2) {
            float& v = plane[static_cast<std::size_t>(r) * width + c];
            v = static_cast<float>(v * factor);
        }
    }
}

void interpolateXTransFast(const float* plane, PixelRGB<float>* target, int width, int height,
                           const char pattern[6][6]) {
    interpolateXTransBorder(plane, target, 1, width, height, pattern);
    // Inside, an X-Trans 3 x 3 window around a red or blue site holds 5
    // greens and 3 of the other colour, around a green site 2 reds and 2
    // blues: the divisors below rest on these counts.
    forEachRow(height - 2, [&](int row) {
        const int y = row + 1;
        for (int x = 1; x < width - 1; ++x) {
            float sum[3] = {0, 0, 0};
            for (int yy = y - 1; yy <= y + 1; ++yy)
                for (int xx = x - 1; xx <= x + 1; ++xx)
                    sum[static_cast<int>(pattern[yy % 6][xx % 6])] += plane[static_cast<std::size_t>(yy) * width + xx];
            const std::size_t i = static_cast<std::size_t>(y) * width + x;
            const float v = plane[i];
            switch (pattern[y % 6][x % 6]) {
                case 0: target[i] = {v, sum[1] * 0.2f, sum[2] / 3}; break;
                case 1: target[i] = {sum[0] * 0.5f, v, sum[2] * 0.5f}; break;
                default: target[i] = {sum[0] / 3, sum[1] * 0.2f, v}; break;
            }
        }
    });
}

}  // namespace vusk
