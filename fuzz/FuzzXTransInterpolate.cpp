// The X-Trans interpolation and the fast X-Trans demosaic on any small
// mosaic of any pattern that the DNG check lets through: every pixel of the
// output must be written with a finite value. Input: width and height (1 to
// 160 each), the number of refining passes, 36 pattern entries, then the
// samples (two bytes each, repeated to fill the mosaic).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "FuzzFile.h"
#include "core/Types.h"
#include "raw/DngTagCheck.h"
#include "raw/GreenEquilibrate.h"
#include "raw/XTransInterpolate.h"

namespace {

constexpr std::size_t kHeader = 3 + 36;

bool allWrittenAndFinite(const std::vector<vusk::PixelRGB<float>>& out) {
    for (const vusk::PixelRGB<float>& p : out)
        if (!std::isfinite(p.r) || !std::isfinite(p.g) || !std::isfinite(p.b)) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vusk::fuzz::runOnOneCoreQuietly();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kHeader + 2) return 0;
    const int width = 1 + data[0] % 160, height = 1 + data[1] % 160, passes = 1 + data[2] % 3;
    char pattern[6][6];
    for (int i = 0; i < 36; ++i) pattern[i / 6][i % 6] = static_cast<char>(data[3 + i]);
    if (!vusk::isXTransLayout(pattern)) return 0;
    const std::size_t sampleCount = (size - kHeader) / 2;
    std::vector<float> plane(static_cast<std::size_t>(width) * height);
    for (std::size_t i = 0; i < plane.size(); ++i) {
        const std::uint8_t* s = data + kHeader + 2 * (i % sampleCount);
        plane[i] = static_cast<float>(s[0] | (s[1] << 8));
    }
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<vusk::PixelRGB<float>> out(plane.size(), vusk::PixelRGB<float>(nan, nan, nan));
    vusk::interpolateXTrans(plane.data(), out.data(), width, height, pattern, passes);
    if (!allWrittenAndFinite(out)) __builtin_trap();
    std::fill(out.begin(), out.end(), vusk::PixelRGB<float>(nan, nan, nan));
    vusk::interpolateXTransFast(plane.data(), out.data(), width, height, pattern);
    if (!allWrittenAndFinite(out)) __builtin_trap();
    return 0;
}
