// Separable kernel resampling of interleaved pixel buffers: linear, Catmull-Rom
// cubic and two-lobe Lanczos, with an antialiasing mode that widens the kernel
// when shrinking. The resize entry points of the colour toolkit choose between
// this and nearest/area sampling.
#pragma once

#include <cstddef>
#include <vector>

#include "core/Types.h"

namespace vusk {

enum class ResampleKernel { Linear, CatmullRom, Lanczos2 };

// Kernel value at distance t (in source pixels of the unscaled kernel).
float resampleKernelWeight(ResampleKernel kernel, float t);

// Sample type of an interleaved buffer handed to the resamplers.
enum class SampleType { Float32, UInt8 };

// Describes one interleaved buffer region: `data` addresses its top-left
// pixel, rows are `rowBytes` bytes apart.
struct PixelBufferView {
    const void* data = nullptr;
    std::size_t rowBytes = 0;
    _Size<int> size;
};

struct PixelBufferTarget {
    void* data = nullptr;
    _Size<int> size;  // rows are packed: width * channels samples apart
};

// Resamples src into the whole of dst with pixel-centre mapping
// (source x = (x + 0.5) * srcWidth / dstWidth - 0.5). Source pixels outside
// the region are never read: taps that fall outside repeat its edge pixels.
// With antialias set and a reducing axis the kernel is stretched by
// 1 / scale, so every source pixel contributes. Weights are normalised.
void resampleSeparable(const PixelBufferView& src, const PixelBufferTarget& dst, int channels, SampleType type,
                       ResampleKernel kernel, bool antialias);

// Nearest sample at the pixel centre: source index floor((x + 0.5) * scale).
void resampleNearest(const PixelBufferView& src, const PixelBufferTarget& dst, std::size_t pixelBytes);

// One axis of the separable resampler, exposed so the weights can be checked:
// taps[i] lists the (clamped source index, normalised weight) pairs of output i.
struct ResampleTap {
    int index;
    float weight;
};
std::vector<std::vector<ResampleTap>> resampleTaps(int srcLength, int dstLength, ResampleKernel kernel, bool antialias);

}  // namespace vusk
