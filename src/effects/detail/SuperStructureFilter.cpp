#include "effects/detail/SuperStructureFilter.h"

#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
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
// for X in [0, count): the 3 x 3 smoothing of the source rows y - 1, y and
// y + 1 (already clamped to the plane), columns clamped to its width. Each
// source pixel stands for a 2 x 2 block, so a row of these serves two output
// rows and two output columns per value.
void upSampledRow(const float* above, const float* centre, const float* below, int width, int count, float* out) {
    const int last = width - 1;
    const auto at = [&](int x, int l, int c, int r) {
        const float neighbours =
            above[l] + above[c] + above[r] + centre[l] + centre[r] + below[l] + below[c] + below[r];
        out[x] = kUpCentre * centre[c] + kUpNeighbour * neighbours;
    };
    // Where columns x - 1 to x + 1 lie inside the row, no clamping.
    const int inside = std::clamp(last, 1, std::max(count, 1));
    if (count > 0) at(0, 0, 0, std::min(1, last));
    for (int x = 1; x < inside; ++x) at(x, x - 1, x, x + 1);
    for (int x = inside; x < count; ++x) at(x, std::clamp(x - 1, 0, last), std::min(x, last), std::min(x + 1, last));
}

void upSampledRow(const PyramidPlane& s, int y, int count, float* out) {
    upSampledRow(s.row(std::clamp(y - 1, 0, s.height - 1)), s.row(std::clamp(y, 0, s.height - 1)),
                 s.row(std::clamp(y + 1, 0, s.height - 1)), s.width, count, out);
}

// One row of pyramidDown from the source rows 2y - 1 to 2y + 2 (already
// clamped to the plane), columns clamped to the source width.
void downSampledRow(const float* r0, const float* r1, const float* r2, const float* r3, int sourceWidth, int width,
                    float* row) {
    const int last = sourceWidth - 1;
    const auto at = [&](int x, int c0, int c1, int c2, int c3) {
        const float inner = r1[c1] + r1[c2] + r2[c1] + r2[c2];
        const float outer =
            r0[c0] + r0[c1] + r0[c2] + r0[c3] + r3[c0] + r3[c1] + r3[c2] + r3[c3] + r1[c0] + r1[c3] + r2[c0] + r2[c3];
        row[x] = kDownInner * inner + kDownOuter * outer;
    };
    const auto clamped = [&](int x) {
        const int x0 = 2 * x;
        at(x, std::clamp(x0 - 1, 0, last), std::min(x0, last), std::min(x0 + 1, last), std::min(x0 + 2, last));
    };
    // Where columns 2x - 1 to 2x + 2 lie inside the row, no clamping.
    const int inside = std::clamp(last / 2, 1, std::max(width, 1));
    if (width > 0) clamped(0);
    for (int x = 1; x < inside; ++x) at(x, 2 * x - 1, 2 * x, 2 * x + 1, 2 * x + 2);
    for (int x = inside; x < width; ++x) clamped(x);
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

// The remap table position of grey value g: trunc(256 (g - first sample) /
// spacing), the same for every sample.
float tablePosition(float g) { return std::trunc(256.0f * (g - kFirstSample) / kSampleSpacing); }

// Grey value g, at table position p, through the detail curve of sample k:
// the position taken in whole numbers where it is in range, through
// remapIndex's float tests elsewhere.
float remappedGrey(float g, float position, int k, const float* table) {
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
    forEachRow(out.height, [&](int y) {
        const auto at = [&](int r) { return s.row(std::clamp(r, 0, s.height - 1)); };
        downSampledRow(at(2 * y - 1), at(2 * y), at(2 * y + 1), at(2 * y + 2), s.width, out.width, out.row(y));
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

namespace {

// Rows of the second finest level per band of the streamed passes: a band
// computes a margin row on each side again, and each thread holds the rows of
// its band at the two finest levels of the ten sample pyramids.
constexpr int kBandRows = 16;

// Rows [first, ...) of a plane `height` rows tall, width floats each, held in
// a band's scratch; reads clamp to the plane's rows, which the band must hold.
struct BandRows {
    float* data = nullptr;
    int width = 0, height = 0, first = 0;
    float* row(int y) const { return data + static_cast<std::int64_t>(std::clamp(y, 0, height - 1) - first) * width; }
};

// A thread's working rows, kept for its next band.
struct BandScratch {
    std::vector<float> remapped, samples, collapse, values;
};

// What the streamed passes read: the grey plane and the remap table.
struct Finest {
    const PyramidPlane& grey;
    const float* table;
    int width1, height1;  // the second finest level's size
};

// Rows [lo, hi] of the second finest level of every sample pyramid, each
// taken down from the remapped grey rows it reads: these levels are made
// where they are read instead of being held whole, ten planes of a quarter
// of the picture each.
std::array<BandRows, kSamples> sampleRows(const Finest& f, int lo, int hi, BandScratch& scratch) {
    const PyramidPlane& grey = f.grey;
    const int n = hi - lo + 1;
    const int first = std::max(0, 2 * lo - 1), last = std::min(grey.height - 1, 2 * hi + 2);
    const std::size_t bandSize = static_cast<std::size_t>(last - first + 1) * grey.width;
    scratch.remapped.resize(2 * bandSize);
    scratch.samples.resize(static_cast<std::size_t>(kSamples) * n * f.width1);
    std::array<BandRows, kSamples> rows;
    const BandRows remapped{scratch.remapped.data(), grey.width, grey.height, first};
    const BandRows positions{scratch.remapped.data() + bandSize, grey.width, grey.height, first};
    for (int y = first; y <= last; ++y) {
        const float* g = grey.row(y);
        float* p = positions.row(y);
        for (int x = 0; x < grey.width; ++x) p[x] = tablePosition(g[x]);
    }
    for (int k = 0; k < kSamples; ++k) {
        for (int y = first; y <= last; ++y) {
            const float* g = grey.row(y);
            const float* p = positions.row(y);
            float* out = remapped.row(y);
            for (int x = 0; x < grey.width; ++x) out[x] = remappedGrey(g[x], p[x], k, f.table);
        }
        rows[k] = {scratch.samples.data() + static_cast<std::size_t>(k) * n * f.width1, f.width1, f.height1, lo};
        for (int r = lo; r <= hi; ++r)
            downSampledRow(remapped.row(2 * r - 1), remapped.row(2 * r), remapped.row(2 * r + 1),
                           remapped.row(2 * r + 2), grey.width, f.width1, rows[k].row(r));
    }
    return rows;
}

// fn(begin, end, scratch) for bands of rows [begin, end) of [0, rows), in
// parallel; status is asked before each band.
template <typename F>
void forEachBand(int rows, int bandRows, tbb::enumerable_thread_specific<BandScratch>& scratch,
                 const ImageProcessingStatus* status, F fn) {
    tbb::parallel_for(
        tbb::blocked_range<int>(0, rows, bandRows),
        [&](const tbb::blocked_range<int>& band) {
            throwIfCanceled(status);
            fn(band.begin(), band.end(), scratch.local());
        },
        tbb::simple_partitioner());
}

}  // namespace

void superStructureFilter(float* data, int width, int height, std::int64_t stride, float alpha, float beta, int levels,
                          float scale, const ImageProcessingStatus* status, std::optional<float> blend) {
    if (width <= 0 || height <= 0 || data == nullptr) return;
    levels = std::clamp(levels, 2, kMaxLevels);

    // The grey plane and the grey pyramid are held whole; of the ten sample
    // pyramids only the levels from the third finest on are. The two finest
    // levels are made in bands of rows where they are read: once to take the
    // third level down, once for the collapse and the write-back.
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
        if (i <= 2) continue;
        L[i - 1] = G[i - 1].copy();
        subtractUpsampled(L[i - 1], G[i - 1], G[i]);
    }
    if (levels > 2) L[levels - 1] = G[levels - 1].copy();

    std::vector<float> table(kTableSize);
    for (int i = 0; i < kTableSize; ++i) {
        const float t = static_cast<float>(i - kTableCentre) * kTableStep;
        table[i] = std::exp(-0.5f * t * t) * ((alpha * kSampleSpacing) * t);
    }
    const PyramidPlane& G1 = G[1];
    const Finest finest{grey, table.data(), G1.width, G1.height};
    tbb::enumerable_thread_specific<BandScratch> scratch;

    // Element level * 10 + k is level `level` of the pyramid of sample k,
    // from level 2 on.
    std::vector<PyramidPlane> P(kMaxLevels * kSamples);
    PyramidPlane R;
    if (levels > 2) {
        const int width2 = G[2].width, height2 = G[2].height;
        for (int k = 0; k < kSamples; ++k) P[2 * kSamples + k] = PyramidPlane(width2, height2);
        forEachBand(height2, kBandRows / 2, scratch, status, [&](int begin, int end, BandScratch& s) {
            const auto rows = sampleRows(finest, std::max(0, 2 * begin - 1), std::min(G1.height - 1, 2 * end), s);
            for (int k = 0; k < kSamples; ++k)
                for (int y = begin; y < end; ++y)
                    downSampledRow(rows[k].row(2 * y - 1), rows[k].row(2 * y), rows[k].row(2 * y + 1),
                                   rows[k].row(2 * y + 2), G1.width, width2, P[2 * kSamples + k].row(y));
        });
        // The third level stays as it was taken down, which the second
        // level's differences need; its own differences go to planes of
        // their own, for the collapse only.
        std::array<PyramidPlane, kSamples> D2;
        tbb::parallel_for(0, kSamples, [&](int k) {
            for (int i = 3; i < levels; ++i) {
                PyramidPlane& finer = P[(i - 1) * kSamples + k];
                P[i * kSamples + k] = pyramidDown(finer);
                if (i > 3) {
                    subtractUpsampled(finer, finer, P[i * kSamples + k]);
                } else {
                    D2[k] = PyramidPlane(finer.width, finer.height);
                    subtractUpsampled(D2[k], finer, P[i * kSamples + k]);
                }
            }
        });

        for (int i = levels - 1; i >= 2; --i) {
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
                for (int k = 0; k < kSamples; ++k) pRows[k] = (i == 2 && !top ? D2[k] : P[i * kSamples + k]).row(y);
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
        // The write-back reads only the third level's planes of what is
        // above the second.
        D2 = {};
        L = {};
        for (int i = 3; i < levels; ++i) {
            G[i] = {};
            for (int k = 0; k < kSamples; ++k) P[i * kSamples + k] = {};
        }
    }

    // The second finest level's collapse, then that of the finest level and
    // the write-back, a band of row pairs at a time: both rows of a pair read
    // the same enlarged values of the coarser levels.
    const bool top1 = levels == 2;
    const float w1 = levelWeight(1, levels, beta), w0 = levelWeight(0, levels, beta);
    const int count = G1.width, count2 = (G1.width + 1) / 2;
    forEachBand(G1.height, kBandRows, scratch, status, [&](int begin, int end, BandScratch& s) {
        const int lo = std::max(0, begin - 1), hi = std::min(G1.height - 1, end);
        const auto samples = sampleRows(finest, lo, hi, s);
        s.collapse.resize(static_cast<std::size_t>(hi - lo + 1) * G1.width);
        const BandRows collapse{s.collapse.data(), G1.width, G1.height, lo};
        // The enlarged coarser grey, collapse and sample planes, in that
        // order, at the second finest level's resolution and then at the
        // finest.
        s.values.resize(static_cast<std::size_t>(std::max(count, count2)) * (kSamples + 2));
        float* upGrey = s.values.data();
        int enlarged = -1;
        for (int y = lo; y <= hi; ++y) {
            const float* gRow = G1.row(y);
            float* r = collapse.row(y);
            if (top1) {
                for (int x = 0; x < G1.width; ++x) {
                    const float u = (gRow[x] - kFirstSample) / kSampleSpacing;
                    const int j = lowerSample(u);
                    const float a = samples[j].row(y)[x];
                    const float b = samples[j + 1].row(y)[x];
                    const float lv = gRow[x];
                    r[x] = (((b - a) * (u - static_cast<float>(j)) + a) - lv) * w1 + lv;
                }
                continue;
            }
            float* upR = upGrey + count2;
            float* upP = upR + count2;
            if (y / 2 != enlarged) {
                enlarged = y / 2;
                upSampledRow(G[2], enlarged, count2, upGrey);
                upSampledRow(R, enlarged, count2, upR);
                for (int k = 0; k < kSamples; ++k)
                    upSampledRow(P[2 * kSamples + k], enlarged, count2, upP + k * count2);
            }
            for (int x = 0; x < G1.width; ++x) {
                const int h = x / 2;
                const float u = (gRow[x] - kFirstSample) / kSampleSpacing;
                const int j = lowerSample(u);
                const float a = samples[j].row(y)[x] - upP[j * count2 + h];
                const float b = samples[j + 1].row(y)[x] - upP[(j + 1) * count2 + h];
                const float lv = gRow[x] - upGrey[h];
                const float c = (((b - a) * (u - static_cast<float>(j)) + a) - lv) * w1 + lv;
                const float f = (c + 1.0f) * upR[h];
                r[x] = ((c + upR[h]) - f) * scale + f;
            }
        }

        float* upR = upGrey + count;
        float* upP = upR + count;
        for (int pair = begin; pair < end; ++pair) {
            upSampledRow(G1, pair, count, upGrey);
            upSampledRow(collapse.row(pair - 1), collapse.row(pair), collapse.row(pair + 1), G1.width, count, upR);
            for (int k = 0; k < kSamples; ++k)
                upSampledRow(samples[k].row(pair - 1), samples[k].row(pair), samples[k].row(pair + 1), G1.width, count,
                             upP + k * count);
            for (int y = 2 * pair; y < std::min(2 * pair + 2, height); ++y) {
                const float* g = grey.row(y);
                float* px = data + stride * y;
                for (int x = 0; x < width; ++x) {
                    const float gx = g[x];
                    const int h = x / 2;
                    const float u = (gx - kFirstSample) / kSampleSpacing;
                    const int j = lowerSample(u);
                    const float position = tablePosition(gx);
                    const float a = remappedGrey(gx, position, j, table.data()) - upP[j * count + h];
                    const float b = remappedGrey(gx, position, j + 1, table.data()) - upP[(j + 1) * count + h];
                    const float lv = gx - upGrey[h];
                    const float c = (((b - a) * (u - static_cast<float>(j)) + a) - lv) * w0 + lv;
                    const float f = (c + 1.0f) * upR[h];
                    const float rx = ((c + upR[h]) - f) * scale + f;
                    const float ratio = (limitToTwo(rx) + kRatioGuard) / (limitToTwo(gx) + kRatioGuard);
                    if (blend) {
                        for (int channel = 3 * x; channel < 3 * x + 3; ++channel) {
                            const float original = px[channel];
                            px[channel] = (original * ratio - original) * *blend + original;
                        }
                    } else {
                        px[3 * x] *= ratio;
                        px[3 * x + 1] *= ratio;
                        px[3 * x + 2] *= ratio;
                    }
                }
            }
        }
    });
}

}  // namespace vusk
