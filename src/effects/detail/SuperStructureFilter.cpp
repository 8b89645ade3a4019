#include "effects/detail/SuperStructureFilter.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "filters/PixelLoops.h"

namespace vusk {

namespace {

constexpr int kSamples = 10;
constexpr int kMaxLevels = 10;
constexpr float kFirstSample = 0.0f;
constexpr float kSampleSpacing = 0.11111111f;
constexpr int kTableSize = 5120;
// 256 table entries per sample spacing, centred on entry 2560.
constexpr int kTableCentre = 2560;
constexpr float kTableStep = 0.00390625f;

constexpr float kDownInner = 0.125f;
constexpr float kDownOuter = 0.041666668f;
constexpr float kUpCentre = 0.27272728f;
constexpr float kUpNeighbour = 0.09090909f;
// Keeps the write-back ratio finite where the grey plane is black.
constexpr float kRatioGuard = 0.000001f;

// The up-sampled values of the output pixels whose source pixels are (X, y)
// for X in [0, count): the 3 x 3 smoothing of the source, reads clamped.
// Each source pixel stands for a 2 x 2 block, so a row of these serves two
// output rows and two output columns per value.
void upSampledRow(const PyramidPlane& s, int y, int count, float* out) {
    const float* above = s.row(std::clamp(y - 1, 0, s.height - 1));
    const float* centre = s.row(std::clamp(y, 0, s.height - 1));
    const float* below = s.row(std::clamp(y + 1, 0, s.height - 1));
    const int last = s.width - 1;
    for (int x = 0; x < count; ++x) {
        const int c = std::min(x, last), l = std::clamp(x - 1, 0, last), r = std::min(x + 1, last);
        const float neighbours =
            above[l] + above[c] + above[r] + centre[l] + centre[r] + below[l] + below[c] + below[r];
        out[x] = kUpCentre * centre[c] + kUpNeighbour * neighbours;
    }
}

// Rows [2y, 2y + 1] of an up-sampled plane of width w and height h, with
// fill(row, rowOfValues) writing each output row from the values of its
// source row.
template <typename Fill>
void forEachUpSampledRowPair(const PyramidPlane& coarse, int w, int h, Fill fill) {
    const int pairs = (h + 1) / 2, count = (w + 1) / 2;
    tbb::parallel_for(tbb::blocked_range<int>(0, pairs), [&](const tbb::blocked_range<int>& range) {
        std::vector<float> values(static_cast<std::size_t>(count));
        for (int y = range.begin(); y < range.end(); ++y) {
            upSampledRow(coarse, y, count, values.data());
            fill(2 * y, values.data());
            if (2 * y + 1 < h) fill(2 * y + 1, values.data());
        }
    });
}

// dst = a - pyramidUp(coarse) over dst's area, without building the enlarged
// plane: ten pyramids doing so at once would hold ten full-size planes more.
void subtractUpsampled(PyramidPlane& dst, const PyramidPlane& a, const PyramidPlane& coarse) {
    const int w = std::min({dst.width, a.width, 2 * coarse.width + 1});
    const int h = std::min({dst.height, a.height, 2 * coarse.height + 1});
    if (w <= 0 || h <= 0) return;
    forEachUpSampledRowPair(coarse, w, h, [&](int y, const float* values) {
        const float* in = a.row(y);
        float* out = dst.row(y);
        for (int x = 0; x < w; ++x) out[x] = in[x] - values[x / 2];
    });
}

// The first w x h pixels of pyramidUp(s), w and h at most its size.
PyramidPlane upSampledTo(const PyramidPlane& s, int w, int h) {
    PyramidPlane out(w, h);
    forEachUpSampledRowPair(s, w, h, [&](int y, const float* values) {
        float* row = out.row(y);
        for (int x = 0; x < w; ++x) row[x] = values[x / 2];
    });
    return out;
}

float limitToTwo(float v) {
    if (!(v > 0.0f)) return 0.0f;
    return v > 2.0f ? 2.0f : v;
}

// The index of the remap table for sample k at a grey value's table position
// trunc(256 (g - first sample) / spacing); out of range and not a number clamp
// to the table's ends.
int remapIndex(float position, int k) {
    const float index = static_cast<float>((kSamples - k) * 256) + position;
    if (!(index > 0.0f)) return 0;
    return index >= static_cast<float>(kTableSize - 1) ? kTableSize - 1 : static_cast<int>(index);
}

// Grey value g through the detail curve of sample k: the table position
// trunc(256 (g - first sample) / spacing) taken in whole numbers where it is
// in range, through remapIndex's float tests elsewhere.
float remappedGrey(float g, int k, const float* table) {
    const float position = std::trunc(256.0f * (g - kFirstSample) / kSampleSpacing);
    if (std::fabs(position) < static_cast<float>(kTableSize))
        return g + table[std::clamp(kSamples * 256 + static_cast<int>(position) - 256 * k, 0, kTableSize - 1)];
    return g + table[remapIndex(position, k)];
}

// The lower of the two samples that enclose grey value u (in sample units).
int lowerSample(float u) {
    const float j = std::trunc(u);
    if (!(j > 0.0f)) return 0;
    return j >= static_cast<float>(kSamples - 2) ? kSamples - 2 : static_cast<int>(j);
}

float levelWeight(int level, int levels, float beta) {
    const float t = static_cast<float>(level) / static_cast<float>(levels - 1);
    if (beta >= 0.0f) return ((1.0f - t) * beta + 1.0f) - beta;
    return (1.0f - t * beta) + beta;
}

}  // namespace

PyramidPlane PyramidPlane::copy() const {
    PyramidPlane out(width, height);
    if (width > 0 && height > 0)
        std::memcpy(out.data.get(), data.get(), sizeof(float) * static_cast<std::size_t>(width) * height);
    return out;
}

PyramidPlane pyramidDown(const PyramidPlane& s) {
    PyramidPlane out((s.width + 1) / 2, (s.height + 1) / 2);
    const int last = s.width - 1;
    forEachRow(out.height, [&](int y) {
        float* row = out.row(y);
        const int y0 = 2 * y;
        const float* r0 = s.row(std::clamp(y0 - 1, 0, s.height - 1));
        const float* r1 = s.row(std::clamp(y0, 0, s.height - 1));
        const float* r2 = s.row(std::clamp(y0 + 1, 0, s.height - 1));
        const float* r3 = s.row(std::clamp(y0 + 2, 0, s.height - 1));
        for (int x = 0; x < out.width; ++x) {
            const int x0 = 2 * x;
            const int c0 = std::clamp(x0 - 1, 0, last), c1 = std::min(x0, last), c2 = std::min(x0 + 1, last),
                      c3 = std::min(x0 + 2, last);
            const float inner = r1[c1] + r1[c2] + r2[c1] + r2[c2];
            const float outer = r0[c0] + r0[c1] + r0[c2] + r0[c3] + r3[c0] + r3[c1] + r3[c2] + r3[c3] + r1[c0] +
                                r1[c3] + r2[c0] + r2[c3];
            row[x] = kDownInner * inner + kDownOuter * outer;
        }
    });
    return out;
}

PyramidPlane pyramidUp(const PyramidPlane& s) {
    if (s.width <= 0 || s.height <= 0) return {};
    return upSampledTo(s, 2 * s.width + 1, 2 * s.height + 1);
}

void subtractPlanes(PyramidPlane& dst, const PyramidPlane& a, const PyramidPlane& b) {
    const int w = std::min({dst.width, a.width, b.width});
    const int h = std::min({dst.height, a.height, b.height});
    forEachRow(h, [&](int y) {
        const float* ra = a.row(y);
        const float* rb = b.row(y);
        float* rd = dst.row(y);
        for (int x = 0; x < w; ++x) rd[x] = ra[x] - rb[x];
    });
}

void superStructureFilter(float* data, int width, int height, std::int64_t stride, float alpha, float beta, int levels,
                          float scale, const ImageProcessingStatus* status) {
    if (width <= 0 || height <= 0 || data == nullptr) return;
    levels = std::clamp(levels, 2, kMaxLevels);

    // Only the grey plane is held at full size: the finest level of every
    // Laplacian pyramid is taken where the collapse reads it, from the grey
    // value and the next coarser level. Holding those levels would cost twelve
    // full-size planes more.
    std::array<PyramidPlane, kMaxLevels> G, L;
    G[0] = PyramidPlane(width, height);
    const PyramidPlane& grey = G[0];
    forEachRow(height, [&](int y) {
        const float* in = data + stride * y;
        float* out = G[0].row(y);
        for (int x = 0; x < width; ++x) out[x] = (in[3 * x] + in[3 * x + 1] + in[3 * x + 2]) * 0.33333334f;
    });
    for (int i = 1; i < levels; ++i) {
        G[i] = pyramidDown(G[i - 1]);
        if (i == 1) continue;
        L[i - 1] = G[i - 1].copy();
        subtractUpsampled(L[i - 1], G[i - 1], G[i]);
    }
    L[levels - 1] = G[levels - 1].copy();

    std::vector<float> table(kTableSize);
    for (int i = 0; i < kTableSize; ++i) {
        const float t = static_cast<float>(i - kTableCentre) * kTableStep;
        table[i] = std::exp(-0.5f * t * t) * ((alpha * kSampleSpacing) * t);
    }

    // Element level * 10 + k is level `level` of the pyramid of sample k;
    // level 0 stays empty, and the finest level is taken from the smoothed
    // level 1 in P1, kept before level 1 becomes a difference. One remapped
    // plane serves the samples in turn.
    std::vector<PyramidPlane> P(kMaxLevels * kSamples);
    std::array<PyramidPlane, kSamples> P1;
    {
        PyramidPlane remapped(width, height);
        for (int k = 0; k < kSamples; ++k) {
            forEachRowUnlessStopped(height, status, [&](int y) {
                const float* g = grey.row(y);
                float* out = remapped.row(y);
                for (int x = 0; x < width; ++x) out[x] = remappedGrey(g[x], k, table.data());
            });
            P1[k] = pyramidDown(remapped);
            P[kSamples + k] = P1[k].copy();
            for (int i = 2; i < levels; ++i) {
                PyramidPlane& finer = P[(i - 1) * kSamples + k];
                P[i * kSamples + k] = pyramidDown(finer);
                subtractUpsampled(finer, finer, P[i * kSamples + k]);
            }
        }
    }

    PyramidPlane R;
    for (int i = levels - 1; i >= 1; --i) {
        throwIfCanceled(status);
        const float w = levelWeight(i, levels, beta);
        const bool top = i == levels - 1;
        const PyramidPlane& g = G[i];
        // R keeps the size of the level's planes, and its enlargement reads
        // clamp at the coarser level's edges, exactly as the differences of
        // the pyramids were taken: a setting without detail gain then gives
        // back the grey plane up to the last row and column.
        R = top ? L[levels - 1].copy() : upSampledTo(R, g.width, g.height);
        forEachRow(R.height, [&](int y) {
            const float* gRow = g.row(y);
            const float* lRow = L[i].row(y);
            std::array<const float*, kSamples> pRows;
            for (int k = 0; k < kSamples; ++k) pRows[k] = P[i * kSamples + k].row(y);
            float* r = R.row(y);
            for (int x = 0; x < R.width; ++x) {
                const float u = (gRow[x] - kFirstSample) / kSampleSpacing;
                const int j = lowerSample(u);
                const float a = pRows[j][x];
                const float b = pRows[j + 1][x];
                const float lv = lRow[x];
                const float c = (((b - a) * (u - static_cast<float>(j)) + a) - lv) * w + lv;
                if (top) {
                    r[x] = c;
                } else {
                    const float f = (c + 1.0f) * r[x];
                    r[x] = ((c + r[x]) - f) * scale + f;
                }
            }
        });
    }

    // The finest level and the write-back in one pass, a row pair at a time:
    // both rows of a pair read the same enlarged values of the coarser levels.
    const float w0 = levelWeight(0, levels, beta);
    const int pairs = (height + 1) / 2, count = (width + 1) / 2;
    tbb::parallel_for(tbb::blocked_range<int>(0, pairs), [&](const tbb::blocked_range<int>& range) {
        // The enlarged coarser grey, collapse and sample pyramids, in that order.
        throwIfCanceled(status);
        std::vector<float> values(static_cast<std::size_t>(count) * (kSamples + 2));
        float* upGrey = values.data();
        float* upR = upGrey + count;
        float* upP = upR + count;
        for (int pair = range.begin(); pair < range.end(); ++pair) {
            upSampledRow(G[1], pair, count, upGrey);
            upSampledRow(R, pair, count, upR);
            for (int k = 0; k < kSamples; ++k) upSampledRow(P1[k], pair, count, upP + k * count);
            for (int y = 2 * pair; y < std::min(2 * pair + 2, height); ++y) {
                const float* g = grey.row(y);
                float* px = data + stride * y;
                for (int x = 0; x < width; ++x) {
                    const float gx = g[x];
                    const int h = x / 2;
                    const float u = (gx - kFirstSample) / kSampleSpacing;
                    const int j = lowerSample(u);
                    const float a = remappedGrey(gx, j, table.data()) - upP[j * count + h];
                    const float b = remappedGrey(gx, j + 1, table.data()) - upP[(j + 1) * count + h];
                    const float lv = gx - upGrey[h];
                    const float c = (((b - a) * (u - static_cast<float>(j)) + a) - lv) * w0 + lv;
                    const float f = (c + 1.0f) * upR[h];
                    const float r = ((c + upR[h]) - f) * scale + f;
                    const float ratio = (limitToTwo(r) + kRatioGuard) / (limitToTwo(gx) + kRatioGuard);
                    px[3 * x] *= ratio;
                    px[3 * x + 1] *= ratio;
                    px[3 * x + 2] *= ratio;
                }
            }
        }
    });
}

}  // namespace vusk
