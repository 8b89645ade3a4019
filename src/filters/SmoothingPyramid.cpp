/*
 * Fills the gaps in a stack of luma planes, working upwards because each level is filtered from
 * the one below it. The two overloads differ in how they mark a missing level: a null pointer in
 * one, a vector too short in the other. Levels already present are taken as they are, without
 * checking them against the source or the sigmas.
 */
#include "filters/SmoothingPyramid.h"

#include <tbb/parallel_for.h>

#include "core/MemoryManager.h"
#include "filters/BilateralGrid.h"
#include "filters/LocalModeGrid.h"

namespace vusk {

namespace {

void smoothLevel(const float* below, float* level, std::int64_t width, std::int64_t height, float sigmaS, float sigmaR,
                 bool edgeAware) {
    if (edgeAware)
        localModeFilter(below, level, static_cast<int>(width), static_cast<int>(height), sigmaS, sigmaR);
    else
        bilateralGridFilter(below, level, static_cast<std::size_t>(width), static_cast<std::size_t>(height), sigmaS,
                            sigmaR);
}

}  // namespace

void buildSmoothingPyramid(const float* src, float** levels, const float* sigmaS, const float* sigmaR,
                           std::size_t count, std::int64_t width, std::int64_t height, bool edgeAware, int channels,
                           const ImageProcessingStatus* status) {
    if (count == 0) return;
    const std::uint64_t bytes = std::uint64_t(width) * std::uint64_t(height) * sizeof(float);
    if (!levels[0]) {
        auto* level = reinterpret_cast<float*>(MemoryManager::instance()->allocate(bytes, false));
        levels[0] = level;
        tbb::parallel_for(std::int64_t(0), height, [&](std::int64_t row) {
            for (std::int64_t col = 0; col < width; ++col) {
                const std::int64_t p = row * width + col;
                const float* s = src + p * channels;
                // Indexing back from channels skips leading extras: with 4 channels the luma reads
                // floats 1, 2 and 3, with 3 channels 0, 1 and 2. channels must be at least 3.
                level[p] = 0.299f * s[channels - 3] + 0.587f * s[channels - 2] + 0.114f * s[channels - 1];
            }
        });
    }
    // Starts at 1, so sigmaS[0] and sigmaR[0] are never read.
    for (std::size_t i = 1; i < count; ++i) {
        if (levels[i]) continue;
        // Asked before the allocation, so a stop leaves levels[i] null and a later call resumes at
        // this level.
        throwIfCanceled(status);
        levels[i] = reinterpret_cast<float*>(MemoryManager::instance()->allocate(bytes, false));
        smoothLevel(levels[i - 1], levels[i], width, height, sigmaS[i], sigmaR[i], edgeAware);
    }
}

void buildSmoothingPyramid(const PixelRGB<float>* src, std::vector<std::vector<float>>& levels, const float* sigmaS,
                           const float* sigmaR, std::size_t count, int width, int height, bool edgeAware) {
    if (count == 0) return;
    const std::size_t n = std::size_t(width) * std::size_t(height);
    if (levels.empty()) {
        levels.emplace_back(n);
        float* level = levels.back().data();
        tbb::parallel_for(std::size_t(0), n,
                          [&](std::size_t p) { level[p] = 0.299f * src[p].r + 0.587f * src[p].g + 0.114f * src[p].b; });
    }
    for (std::size_t i = 1; i < count; ++i) {
        // Past this test the size is exactly i, so the append creates level i. With 2 planes kept
        // and count 4, step 1 is skipped and steps 2 and 3 append.
        if (levels.size() > i) continue;
        levels.emplace_back(n);
        smoothLevel(levels[i - 1].data(), levels[i].data(), width, height, sigmaS[i], sigmaR[i], edgeAware);
    }
}

}  // namespace vusk
