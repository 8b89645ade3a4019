#include "analysis/SmoothAreas.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "analysis/SLIC.h"
#include "core/MemoryManager.h"
#include "filters/PixelLoops.h"

namespace vusk {

namespace {

// Floods from the seed over the 8-neighbours that joins() accepts; a pixel
// is labelled when pushed, so it enters a wave once.
template <typename Joins>
std::int32_t flood(std::int32_t* labels, int width, int height, int seedX, int seedY, std::int32_t& count,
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
            if (ny < 0 || ny >= height) continue;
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

}  // namespace

std::int32_t growSmoothRegion(const float* luma, std::int32_t* labels, int width, int height, int seedX, int seedY,
                              std::int32_t& count, float t, FloodStacks& stacks) {
    const float t2 = t * t;
    return flood(labels, width, height, seedX, seedY, count, stacks, [&](std::int64_t centre, std::int64_t n) {
        const float d = luma[centre] - luma[n];
        return !(d * d > t2);
    });
}

std::int32_t labelUnmarkedComponent(std::int32_t* labels, int width, int height, int seedX, int seedY,
                                    std::int32_t& count, FloodStacks& stacks) {
    return flood(labels, width, height, seedX, seedY, count, stacks, [](std::int64_t, std::int64_t) { return true; });
}

namespace {

// The detection on the lumas of src, each pixel's 0/1 verdict handed to
// write(i, value).
template <typename Source, typename Write>
void detectSmoothAreasInto(const Source* src, int width, int height, float t, int minRegion, int maxHole, Write write) {
    if (width <= 0 || height <= 0) return;
    const std::int64_t n = static_cast<std::int64_t>(width) * height;
    std::unique_ptr<std::int32_t[]> labels(new std::int32_t[n]());
    std::unique_ptr<float[]> luma(new float[n]);
    forEachPixelIndex(width, height,
                      [&](std::int64_t i) { luma[i] = (src[i].r * 0.299f + src[i].g * 0.587f) + src[i].b * 0.114f; });

    std::vector<std::int32_t> sizes(static_cast<std::size_t>(n), 0);
    std::int32_t count = 0;
    FloodStacks stacks;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::int32_t k = growSmoothRegion(luma.get(), labels.get(), width, height, x, y, count, t, stacks);
            if (k > 0) sizes[static_cast<std::size_t>(count - 1)] = k;
        }
    forEachPixelIndex(width, height,
                      [&](std::int64_t i) { labels[i] = sizes[static_cast<std::size_t>(labels[i] - 1)] >= minRegion; });

    std::fill(sizes.begin(), sizes.end(), 0);
    count = 1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::int32_t k = labelUnmarkedComponent(labels.get(), width, height, x, y, count, stacks);
            if (k > 0) sizes[static_cast<std::size_t>(count - 2)] = k;
        }
    forEachPixelIndex(width, height, [&](std::int64_t i) {
        const std::int32_t label = labels[i];
        write(i, label == 1 || sizes[static_cast<std::size_t>(label - 2)] <= maxHole ? 1.0f : 0.0f);
    });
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
