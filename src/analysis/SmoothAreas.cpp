#include "analysis/SmoothAreas.h"

#include <algorithm>
#include <memory>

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

void detectSmoothAreas(const PixelARGB<float>* src, PixelARGB<float>* dst, int width, int height, float t,
                       int minRegion, int maxHole) {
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
        dst[i].a = label == 1 || sizes[static_cast<std::size_t>(label - 2)] <= maxHole ? 1.0f : 0.0f;
    });
}

}  // namespace vusk
