#include "filters/GrainHelpers.h"

#include <algorithm>
#include <cmath>
#include <locale>
#include <sstream>

namespace vusk {

std::uint32_t grainSeedHash(std::uint32_t seed) {
    seed = (seed ^ 61u) ^ (seed >> 16);
    seed *= 9u;
    seed ^= seed >> 4;
    seed *= 0x27d4eb2du;
    seed ^= seed >> 15;
    return seed;
}

float sin_hash(int a, int b, int width, int height) {
    const float u = static_cast<float>(a) / static_cast<float>(width);
    const float w = static_cast<float>(b) / static_cast<float>(height);
    // The float nearest the sine of the float argument (through double), the
    // sine an OpenCL device with doubles computes too: the factor 43758.5
    // would turn a last-place difference of a float sine into 2.6e-3. The
    // volatile keeps the compiler from narrowing the call to the float sine.
    volatile double x = static_cast<double>(u * 12.9898f + w * 78.233f);
    const float s = static_cast<float>(std::sin(static_cast<double>(x)));
    const float v = s * 43758.5453f;
    return v - std::floor(v);
}

float getRnd(int x, int y, int width, int height) {
    const std::uint32_t w = static_cast<std::uint32_t>(width);
    const std::uint32_t seed = grainSeedHash(static_cast<std::uint32_t>(y) * w + static_cast<std::uint32_t>(x));
    // A width of 0 has no pixels; the hash then stands in whole.
    if (w == 0) return sin_hash(static_cast<int>(seed), 0, 1, height);
    return sin_hash(static_cast<int>(seed / w), static_cast<int>(seed % w), width, height);
}

float nonDestructiveContrast(float x, float v) {
    const float dx = x > 1.0f ? x - 1.0f : (x < 0.0f ? x : 0.0f);
    x -= dx;
    const float n = 1.0f + std::fabs(v);
    const float p = v > 0.0f ? n : 1.0f / n;
    if (x < 0.5f) return dx + 0.5f * std::pow(2.0f * x, p);
    return dx - 0.5f * std::pow(2.0f - 2.0f * x, p) + 1.0f;
}

GrainSampling::GrainSampling(_Size<int> processedSize, _Size<int> sourceSize, const _Rect<int>& shown)
    : sx(static_cast<float>(shown.width) / static_cast<float>(processedSize.width)),
      sy(static_cast<float>(shown.height) / static_cast<float>(processedSize.height)),
      averaging(shown.width > processedSize.width || shown.height > processedSize.height),
      source(sourceSize),
      region(shown) {}

float GrainSampling::at(int px, int py) const {
    // Source coordinates in float, the offset added before truncation.
    const auto sourceX = [&](int x) {
        return static_cast<int>(static_cast<float>(x) * sx + static_cast<float>(region.x));
    };
    const auto sourceY = [&](int y) {
        return static_cast<int>(static_cast<float>(y) * sy + static_cast<float>(region.y));
    };
    const int x0 = sourceX(px), y0 = sourceY(py);
    if (!averaging) return getRnd(x0, y0, source.width, source.height);
    // An empty range (a start and end truncated to one column) takes the
    // start's sample rather than dividing by zero.
    const int x1 = std::max(sourceX(px + 1), x0 + 1);
    const int y1 = std::max(sourceY(py + 1), y0 + 1);
    float sum = 0.0f;
    for (int u = x0; u < x1; ++u)
        for (int v = y0; v < y1; ++v) sum += getRnd(u, v, source.width, source.height);
    return sum / static_cast<float>((x1 - x0) * (y1 - y0));
}

std::string makeGrainKey(_Size<int> size, _Size<int> sourceSize, const _Rect<int>& region) {
    std::ostringstream key;
    key.imbue(std::locale::classic());
    key << size << sourceSize << region;
    return key.str();
}

}  // namespace vusk
