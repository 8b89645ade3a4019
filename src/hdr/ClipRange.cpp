#include "hdr/ClipRange.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace vusk {

namespace {

constexpr int kBinCount = 65535;
constexpr float kBinScale = 32767.5f;      // 65535 bins over [0, 2]
constexpr float kBinStep = 1.5259022e-5f;  // 1/65535

// The bin of a largest-channel value; values at or below 0, not-a-number and
// values too large for the integer conversion go to the first bin, values
// from 2 upward to the last.
int binOf(float value) {
    const float scaled = value * kBinScale;
    if (!(scaled >= 1.0f) || !(scaled < 2147483648.0f)) return 0;
    const auto bin = static_cast<std::int32_t>(scaled);
    return bin > kBinCount - 1 ? kBinCount - 1 : bin;
}

}  // namespace

std::pair<float, float> findClipRange(const PixelRGB<float>* pixels, std::size_t width, std::size_t height,
                                      double fraction) {
    const std::uint64_t count = static_cast<std::uint64_t>(width) * height;
    const double scaledCount = static_cast<double>(count) * fraction;
    const std::uint64_t clip = scaledCount > 0.0 ? static_cast<std::uint64_t>(scaledCount) : 0;
    const std::uint64_t keep = count - (clip < count ? clip : count);

    std::vector<std::uint64_t> bins(kBinCount, 0);
    for (std::uint64_t i = 0; i < count; ++i) {
        const PixelRGB<float>& p = pixels[i];
        float m = p.r;
        if (p.g > m) m = p.g;
        if (p.b > m) m = p.b;
        ++bins[binOf(m)];
    }

    float low = 0.0f, high = 0.0f;
    std::uint64_t cumulative = 0;
    for (int i = 0; i < kBinCount; ++i) {
        if (cumulative >= clip) break;
        const float v = 2.0f * (static_cast<float>(i) * kBinStep);
        cumulative += bins[i];
        if (cumulative <= keep) low = v;
        high = v;
    }
    return {low, high};
}

}  // namespace vusk
