// The tone-curve tables' arithmetic, shared by the library and the build
// step that computes the tables of its own sRGB curve.
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>

#include "color/CurveTables.h"

namespace vusk {

namespace {

double srgbDecode(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }

// Samples of a curve at 65537 evenly spaced arguments.
std::vector<float> sampleCurve(const cmsToneCurve* curve) {
    std::vector<float> f(kCurveSampleValues + 1);
    tbb::parallel_for(
        tbb::blocked_range<std::size_t>(0, f.size(), 4096), [&](const tbb::blocked_range<std::size_t>& r) {
            for (std::size_t j = r.begin(); j < r.end(); ++j)
                f[j] = cmsEvalToneCurveFloat(curve, static_cast<float>(static_cast<double>(j) / kCurveSampleValues));
        });
    return f;
}

}  // namespace

const std::vector<cmsUInt16Number>& srgbCurveEntries() {
    static const std::vector<cmsUInt16Number> entries = [] {
        std::vector<cmsUInt16Number> table(1024);
        for (int i = 0; i < 1024; ++i)
            table[i] = static_cast<cmsUInt16Number>(std::lround(srgbDecode(i / 1023.0) * 65535.0));
        return table;
    }();
    return entries;
}

void fillDecodeTable(const cmsToneCurve* curve, float* table) {
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, kCurveSampleValues, 4096),
                      [&](const tbb::blocked_range<std::size_t>& r) {
                          for (std::size_t v = r.begin(); v < r.end(); ++v)
                              table[v] = cmsEvalToneCurveFloat(curve, static_cast<float>(v) / 65535.0f);
                      });
}

// Walks the curve's dense samples once: far cheaper than Little CMS's own
// reversal, and it inverts the curve as Little CMS evaluates it.
void fillEncodeTable(const cmsToneCurve* curve, UniformTable& table) {
    const std::vector<float> f = sampleCurve(curve);
    std::size_t j = 0;
    table.fill([&](int k) {
        const double s = static_cast<double>(k) / UniformTable::kIntervals;
        const double y = std::clamp(s * s, static_cast<double>(f.front()), static_cast<double>(f.back()));
        while (j + 1 < kCurveSampleValues && f[j + 1] <= y) ++j;
        const double step = static_cast<double>(f[j + 1]) - f[j];
        const double within = step > 0 ? std::clamp((y - f[j]) / step, 0.0, 1.0) : 0.0;
        return (static_cast<double>(j) + within) / kCurveSampleValues;
    });
}

}  // namespace vusk
