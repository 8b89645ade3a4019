#include "effects/detail/SuperStructureFilter.h"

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

// The up-sampled value of every output pixel whose source pixel is (x, y).
float upSample(const PyramidPlane& s, int x, int y) {
    const float neighbours = s.at(x - 1, y - 1) + s.at(x, y - 1) + s.at(x + 1, y - 1) + s.at(x - 1, y) +
                             s.at(x + 1, y) + s.at(x - 1, y + 1) + s.at(x, y + 1) + s.at(x + 1, y + 1);
    return kUpCentre * s.at(x, y) + kUpNeighbour * neighbours;
}

// dst = a - pyramidUp(coarse) over dst's area, without building the enlarged
// plane: ten pyramids doing so at once would hold ten full-size planes more.
void subtractUpsampled(PyramidPlane& dst, const PyramidPlane& a, const PyramidPlane& coarse) {
    const int w = std::min({dst.width, a.width, 2 * coarse.width + 1});
    const int h = std::min({dst.height, a.height, 2 * coarse.height + 1});
    forEachRow(h, [&](int y) {
        const float* in = a.row(y);
        float* out = dst.row(y);
        for (int x = 0; x < w; ++x) out[x] = in[x] - upSample(coarse, x / 2, y / 2);
    });
}

float limitToTwo(float v) {
    if (!(v > 0.0f)) return 0.0f;
    return v > 2.0f ? 2.0f : v;
}

// The index of the remap table for grey g and sample k; out of range and not
// a number clamp to the table's ends.
int remapIndex(float g, int k) {
    const float index =
        static_cast<float>((kSamples - k) * 256) + std::trunc(256.0f * (g - kFirstSample) / kSampleSpacing);
    if (!(index > 0.0f)) return 0;
    return index >= static_cast<float>(kTableSize - 1) ? kTableSize - 1 : static_cast<int>(index);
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
    forEachRow(out.height, [&](int y) {
        float* row = out.row(y);
        const int y0 = 2 * y;
        for (int x = 0; x < out.width; ++x) {
            const int x0 = 2 * x;
            const float inner = s.at(x0, y0) + s.at(x0 + 1, y0) + s.at(x0, y0 + 1) + s.at(x0 + 1, y0 + 1);
            float outer = 0.0f;
            for (int dx = -1; dx <= 2; ++dx) outer += s.at(x0 + dx, y0 - 1) + s.at(x0 + dx, y0 + 2);
            outer += s.at(x0 - 1, y0) + s.at(x0 + 2, y0) + s.at(x0 - 1, y0 + 1) + s.at(x0 + 2, y0 + 1);
            row[x] = kDownInner * inner + kDownOuter * outer;
        }
    });
    return out;
}

PyramidPlane pyramidUp(const PyramidPlane& s) {
    if (s.width <= 0 || s.height <= 0) return {};
    PyramidPlane out(2 * s.width + 1, 2 * s.height + 1);
    forEachRow(out.height, [&](int y) {
        float* row = out.row(y);
        for (int x = 0; x < out.width; x += 2) {
            const float v = upSample(s, x / 2, y / 2);
            row[x] = v;
            if (x + 1 < out.width) row[x + 1] = v;
        }
    });
    return out;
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

void superStructureFilter(float* data, int width, int height, std::int64_t stride, float alpha, float beta,
                          int levels, float scale) {
    if (width <= 0 || height <= 0 || data == nullptr) return;
    levels = std::clamp(levels, 2, kMaxLevels);

    PyramidPlane grey(width, height);
    forEachRow(height, [&](int y) {
        const float* in = data + stride * y;
        float* out = grey.row(y);
        for (int x = 0; x < width; ++x) out[x] = (in[3 * x] + in[3 * x + 1] + in[3 * x + 2]) * 0.33333334f;
    });

    std::array<PyramidPlane, kMaxLevels> G, L;
    G[0] = grey.copy();
    for (int i = 1; i < levels; ++i) {
        G[i] = pyramidDown(G[i - 1]);
        L[i - 1] = G[i - 1].copy();
        subtractUpsampled(L[i - 1], G[i - 1], G[i]);
    }
    L[levels - 1] = G[levels - 1].copy();

    std::vector<float> table(kTableSize);
    for (int i = 0; i < kTableSize; ++i) {
        const float t = static_cast<float>(i - kTableCentre) * kTableStep;
        table[i] = std::exp(-0.5f * t * t) * ((alpha * kSampleSpacing) * t);
    }

    // Element level * 10 + k is level `level` of the pyramid of sample k.
    std::vector<PyramidPlane> P(kMaxLevels * kSamples);
    tbb::parallel_for(0, kSamples, [&](int k) {
        PyramidPlane& base = P[k];
        base = PyramidPlane(width, height);
        forEachRow(height, [&](int y) {
            const float* g = grey.row(y);
            float* out = base.row(y);
            for (int x = 0; x < width; ++x) out[x] = g[x] + table[remapIndex(g[x], k)];
        });
    });
    tbb::parallel_for(0, kSamples, [&](int k) {
        for (int i = 1; i < levels; ++i) {
            PyramidPlane& finer = P[(i - 1) * kSamples + k];
            P[i * kSamples + k] = pyramidDown(finer);
            subtractUpsampled(finer, finer, P[i * kSamples + k]);
        }
    });

    PyramidPlane R;
    for (int i = levels - 1; i >= 0; --i) {
        const float w = levelWeight(i, levels, beta);
        const bool top = i == levels - 1;
        R = top ? L[levels - 1].copy() : pyramidUp(R);
        const PyramidPlane& g = G[i];
        const PyramidPlane& l = L[i];
        forEachRow(R.height, [&](int y) {
            float* r = R.row(y);
            for (int x = 0; x < R.width; ++x) {
                const float u = (g.at(x, y) - kFirstSample) / kSampleSpacing;
                const int j = lowerSample(u);
                const float a = P[i * kSamples + j].at(x, y);
                const float b = P[i * kSamples + j + 1].at(x, y);
                const float lv = l.at(x, y);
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

    forEachRow(height, [&](int y) {
        float* px = data + stride * y;
        const float* old = grey.row(y);
        for (int x = 0; x < width; ++x) {
            const float ratio = (limitToTwo(R.at(x, y)) + kRatioGuard) / (limitToTwo(old[x]) + kRatioGuard);
            px[3 * x] *= ratio;
            px[3 * x + 1] *= ratio;
            px[3 * x + 2] *= ratio;
        }
    });
}

}  // namespace vusk
