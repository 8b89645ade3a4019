#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "filters/ToneCurveRun.h"
#include "filters/VectorPaths.h"

using namespace vusk;

namespace {

bool sameFloat(float a, float b) { return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

// Both paths give evaluate's value to the bit: on the table's ends and
// segments, the knee and the line above it, values outside [0, 1] and NaN, on
// runs whose length is no multiple of the vector width.
TEST(ToneCurveRunTest, EveryPathGivesEvaluatesValue) {
    const grfx::curve_ext_t curve([](float x) { return x * x * (3.0f - 2.0f * x); });
    const CurveRun run(curve);
    const float knee = curve.knee;
    std::vector<float> in = {0.0f, -0.0f, 1.0f, knee, std::nextafter(knee, 2.0f), std::nextafter(knee, -1.0f),
                             0.5f, grfx::curve_t::kSampleStep, 0.999999f, -0.25f, -1e30f, 1.5f, 7.0f, 1e30f,
                             std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::quiet_NaN()};
    for (int i = 0; i < 200; ++i) in.push_back(static_cast<float>(i) / 173.0f - 0.1f);
    const VectorPath widest = limitVectorPath(VectorPath::Avx2);
    for (VectorPath path : {VectorPath::Plain, VectorPath::Avx2}) {
        limitVectorPath(path);
        for (std::size_t count : {in.size(), std::size_t{7}, std::size_t{9}}) {
            std::vector<float> out(count, -7.0f);
            run(in.data(), out.data(), static_cast<std::int64_t>(count));
            for (std::size_t k = 0; k < count; ++k)
                ASSERT_TRUE(sameFloat(out[k], curve.evaluate(in[k])))
                    << "input " << in[k] << " gives " << out[k] << " instead of " << curve.evaluate(in[k])
                    << (path == VectorPath::Avx2 ? " (AVX2)" : " (plain)");
        }
    }
    // In place.
    std::vector<float> inPlace = in;
    run(inPlace.data(), inPlace.data(), static_cast<std::int64_t>(inPlace.size()));
    for (std::size_t k = 0; k < in.size(); ++k) ASSERT_TRUE(sameFloat(inPlace[k], curve.evaluate(in[k])));
    limitVectorPath(widest);
}
