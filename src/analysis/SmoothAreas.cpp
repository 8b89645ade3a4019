#include "analysis/SmoothAreas.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include <tbb/parallel_for.h>

#include "analysis/SLIC.h"
#include "core/MemoryManager.h"
#include "filters/PixelLoops.h"

namespace vusk {

namespace {

// Floods from the seed over the 8-neighbours in rows [top, bottom) that
// joins() accepts; a pixel is labelled when pushed, so it enters a wave once.
template <typename Joins>
std::int32_t flood(std::int32_t* labels, int width, int top, int bottom, int seedX, int seedY, std::int32_t& count,
                   FloodStacks& stacks, Joins joins) {
    const std::int64_t seed = static_cast<std::int64_t>(seedY) * width + seedX;
    if (labels[seed] != 0) return 0;
    stacks.current.clear();
    stacks.next.clear();
    const std::int32_t id = ++count;
    stacks.current.emplace_back(seedX, seedY);
    labels[seed] = id;
    std::int32_t size = 1;
    for (;;) {
        if (stacks.current.empty()) {
            if (stacks.next.empty()) return size;
            std::swap(stacks.current, stacks.next);
            continue;
        }
        const auto [cx, cy] = stacks.current.back();
        stacks.current.pop_back();
        const std::int64_t centre = static_cast<std::int64_t>(cy) * width + cx;
        for (int ny = cy - 1; ny <= cy + 1; ++ny) {
            if (ny < top || ny >= bottom) continue;
            for (int nx = cx - 1; nx <= cx + 1; ++nx) {
                if (nx < 0 || nx >= width || (nx == cx && ny == cy)) continue;
                const std::int64_t n = static_cast<std::int64_t>(ny) * width + nx;
                if (labels[n] != 0 || !joins(centre, n)) continue;
                labels[n] = id;
                stacks.next.emplace_back(nx, ny);
                ++size;
            }
        }
    }
}

// Two neighbours join when their lumas differ by at most a step; the test
// gives the same answer either way round, so the pieces it makes do not
// depend on where a flood starts.
struct SmoothStep {
    const float* luma;
    float t2;
    bool operator()(std::int64_t a, std::int64_t b) const {
        const float d = luma[a] - luma[b];
        return !(d * d > t2);
    }
};

struct AnyStep {
    bool operator()(std::int64_t, std::int64_t) const { return true; }
};

}  // namespace

std::int32_t growSmoothRegion(const float* luma, std::int32_t* labels, int width, int height, int seedX, int seedY,
                              std::int32_t& count, float t, FloodStacks& stacks) {
    return flood(labels, width, 0, height, seedX, seedY, count, stacks, SmoothStep{luma, t * t});
}

std::int32_t labelUnmarkedComponent(std::int32_t* labels, int width, int height, int seedX, int seedY,
                                    std::int32_t& count, FloodStacks& stacks) {
    return flood(labels, width, 0, height, seedX, seedY, count, stacks, AnyStep{});
}

namespace {

// Rows a band of the labelling takes: its floods run on their own, and the
// pieces that meet across a band's edge are joined after.
constexpr int kBandRows = 64;

// Pieces are kept in forest, indexed by id: a piece's root holds minus its
// pixel count, every other entry the id of an entry nearer the root.
std::int64_t rootOf(std::int32_t* forest, std::int64_t id) {
    std::int64_t root = id;
    while (forest[root] >= 0) root = forest[root];
    while (forest[id] >= 0) {
        const std::int64_t up = forest[id];
        forest[id] = static_cast<std::int32_t>(root);
        id = up;
    }
    return root;
}

std::int32_t pieceSize(const std::int32_t* forest, std::int64_t id) {
    while (forest[id] >= 0) id = forest[id];
    return -forest[id];
}

// The id of the piece pixel i's band label names, labels numbered from first.
std::int64_t pieceOf(const std::int32_t* labels, int width, std::int64_t i, std::int32_t first) {
    const std::int64_t y = i / width;
    return y / kBandRows * kBandRows * width + (labels[i] - first);
}

// Labels the 8-connected pieces of the pixels left 0 in labels, neighbours
// joined where joins() accepts, each band of rows by its own floods (labels
// from first on), then joins the pieces that touch across the bands' edges.
// The pieces, and so their sizes, are the same whatever the bands.
template <typename Joins>
void labelPieces(std::int32_t* labels, std::int32_t* forest, int width, int height, std::int32_t first, Joins joins) {
    const int bands = (height + kBandRows - 1) / kBandRows;
    tbb::parallel_for(0, bands, [&](int band) {
        const int top = band * kBandRows, bottom = std::min(height, top + kBandRows);
        const std::int64_t base = static_cast<std::int64_t>(top) * width;
        FloodStacks stacks;
        std::int32_t count = first - 1;
        for (int y = top; y < bottom; ++y)
            for (int x = 0; x < width; ++x) {
                const std::int32_t k = flood(labels, width, top, bottom, x, y, count, stacks, joins);
                if (k > 0) forest[base + (count - first)] = -k;
            }
    });
    for (int band = 1; band < bands; ++band) {
        const int y = band * kBandRows;
        const std::int64_t below = static_cast<std::int64_t>(y) * width, above = below - width;
        for (int x = 0; x < width; ++x) {
            if (labels[below + x] < first) continue;
            for (int nx = std::max(x - 1, 0); nx <= std::min(x + 1, width - 1); ++nx) {
                if (labels[above + nx] < first || !joins(below + x, above + nx)) continue;
                std::int64_t a = rootOf(forest, pieceOf(labels, width, below + x, first));
                std::int64_t b = rootOf(forest, pieceOf(labels, width, above + nx, first));
                if (a == b) continue;
                if (b < a) std::swap(a, b);
                forest[a] += forest[b];
                forest[b] = static_cast<std::int32_t>(a);
            }
        }
    }
}

// fn(i, size) for every pixel i, with the size of its piece (that of a
// pixel labelled below first is not looked up and passed as 0). Neighbours
// mostly share a piece: a run of pixels looks each piece up once in a row.
template <typename F>
void forEachPieceSize(const std::int32_t* labels, const std::int32_t* forest, int width, int height, std::int32_t first,
                      F fn) {
    forEachPixelRun(width, height, [&](std::int64_t begin, std::int64_t end) {
        std::int64_t known = -1;
        std::int32_t size = 0;
        for (std::int64_t i = begin; i < end; ++i) {
            if (labels[i] < first) {
                fn(i, 0);
                continue;
            }
            const std::int64_t id = pieceOf(labels, width, i, first);
            if (id != known) {
                known = id;
                size = pieceSize(forest, id);
            }
            fn(i, size);
        }
    });
}

template <typename Source>
inline float smoothAreaLuma(const Source& p) {
    return (p.r * 0.299f + p.g * 0.587f) + p.b * 0.114f;
}

// The detection on lumas, each pixel's 0/1 verdict handed to write(i,
// value).
template <typename Write>
void detectSmoothAreasOfLumas(const float* luma, int width, int height, float t, int minRegion, int maxHole,
                              Write write) {
    const std::int64_t n = static_cast<std::int64_t>(width) * height;
    std::unique_ptr<std::int32_t[]> labels(new std::int32_t[n]);
    forEachPixelIndex(width, height, [&](std::int64_t i) { labels[i] = 0; });

    // Each band's pieces get the ids from its first pixel's index on.
    std::unique_ptr<std::int32_t[]> forest(new std::int32_t[n]);
    const SmoothStep smooth{luma, t * t};
    labelPieces(labels.get(), forest.get(), width, height, 1, smooth);
    forEachPieceSize(labels.get(), forest.get(), width, height, 1,
                     [&](std::int64_t i, std::int32_t size) { labels[i] = size >= minRegion; });

    // The pieces of the pixels left unmarked (0); the regions keep 1.
    const std::int32_t firstHole = 2;
    labelPieces(labels.get(), forest.get(), width, height, firstHole, AnyStep{});
    forEachPieceSize(labels.get(), forest.get(), width, height, firstHole, [&](std::int64_t i, std::int32_t size) {
        write(i, labels[i] == 1 || size <= maxHole ? 1.0f : 0.0f);
    });
}

// The detection on the lumas of src.
template <typename Source, typename Write>
void detectSmoothAreasInto(const Source* src, int width, int height, float t, int minRegion, int maxHole, Write write) {
    if (width <= 0 || height <= 0) return;
    const std::int64_t n = static_cast<std::int64_t>(width) * height;
    std::unique_ptr<float[]> luma(new float[n]);
    forEachPixelIndex(width, height, [&](std::int64_t i) { luma[i] = smoothAreaLuma(src[i]); });
    detectSmoothAreasOfLumas(luma.get(), width, height, t, minRegion, maxHole, write);
}

}  // namespace

void detectSmoothAreas(const PixelARGB<float>* src, PixelARGB<float>* dst, int width, int height, float t,
                       int minRegion, int maxHole) {
    detectSmoothAreasInto(src, width, height, t, minRegion, maxHole,
                          [dst](std::int64_t i, float value) { dst[i].a = value; });
}

void detectSmoothAreas(const PixelRGB<float>* src, float* mask, int width, int height, float t, int minRegion,
                       int maxHole) {
    detectSmoothAreasInto(src, width, height, t, minRegion, maxHole,
                          [mask](std::int64_t i, float value) { mask[i] = value; });
}

void smoothAreaLumas(const PixelRGB<float>* src, float* luma, int width, int height) {
    if (width <= 0 || height <= 0) return;
    forEachPixelIndex(width, height, [&](std::int64_t i) { luma[i] = smoothAreaLuma(src[i]); });
}

void detectSmoothAreasOfLumas(const float* luma, float* mask, int width, int height, float t, int minRegion,
                              int maxHole) {
    if (width <= 0 || height <= 0) return;
    detectSmoothAreasOfLumas(luma, width, height, t, minRegion, maxHole,
                             [mask](std::int64_t i, float value) { mask[i] = value; });
}

void drawSuperpixelContours(const PixelARGB<float>* src, PixelARGB<float>* dst, int width, int height,
                            float stepFactor) {
    if (width <= 0 || height <= 0) return;
    const std::int64_t n = static_cast<std::int64_t>(width) * height;
    PoolBlock block(static_cast<std::uint64_t>(n) * sizeof(std::uint32_t));
    auto* packed = block.as<std::uint32_t>();
    forEachPixelIndex(width, height, [&](std::int64_t i) { packed[i] = packSlicPixel(src[i].r, src[i].g, src[i].b); });

    // Held in [1, the larger side] so that the conversion is defined; a
    // step beyond the image makes it one superpixel either way.
    const float step = static_cast<float>(width) * stepFactor * 0.1f;
    const int larger = std::max(width, height);
    const int gridStep = step >= 1.0f ? (step < static_cast<float>(larger) ? static_cast<int>(step) : larger) : 1;
    std::vector<int> labels(static_cast<std::size_t>(n));
    int labelCount = 0;
    {
        SLIC slic;
        slic.segmentByStep(packed, width, height, labels.data(), labelCount, gridStep);
        slic.outlineSegments(packed, labels.data(), width, height);
    }
    forEachPixelIndex(width, height, [&](std::int64_t i) {
        dst[i].r = slicChannel(packed[i], 0);
        dst[i].g = slicChannel(packed[i], 1);
        dst[i].b = slicChannel(packed[i], 2);
    });
}

bool isNanFree(const PixelARGB<float>* pixels, int width, int height) {
    if (width <= 0 || height <= 0) return true;
    const std::int64_t n = static_cast<std::int64_t>(width) * height;
    for (std::int64_t i = 0; i < n; ++i)
        if (std::isnan(pixels[i].r) || std::isnan(pixels[i].g) || std::isnan(pixels[i].b)) return false;
    return true;
}

}  // namespace vusk
