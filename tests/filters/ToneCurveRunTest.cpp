/*
 * Compares vectorised curve runs with the scalar curves they stand for, one float at a time. A
 * table pairs each run with the scalar function to expect, and the same inputs go through both
 * vector paths three ways: into a separate buffer, in place, and as an image of RGB pixels. The
 * path is a setting outside the run objects, so the test sets it before each round and hands the
 * first call's result back at the end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "filters/ToneCurveRun.h"
#include "filters/VectorPaths.h"

using namespace vusk;

namespace {

// Two NaNs match whatever their bits; other values must match to the bit, so 0.0f and -0.0f count
// as different although == calls them equal.
bool sameFloat(float a, float b) { return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

// Both paths give the curve's own value to the bit (evaluate with the knee,
// lookup for the table alone): on the table's ends and segments, the knee and
// the line above it, values outside [0, 1] and NaN, on runs whose length is
// no multiple of the vector width, in place and over whole pixels.
TEST(ToneCurveRunTest, EveryPathGivesTheCurvesValue) {
    const grfx::curve_ext_t curve([](float x) { return x * x * (3.0f - 2.0f * x); });
    const grfx::curve_t steep([](float x) { return std::sqrt(x) * 1.25f - 0.1f; });
    struct Case {
        const char* name;
        CurveRun run;
        std::function<float(float)> want;
    };
    // The expected functions hold references to curve and steep, so both curves must outlive this
    // table.
    const Case cases[] = {
        {"evaluate", CurveRun(curve), [&](float x) { return curve.evaluate(x); }},
        {"lookup", CurveRun::lookupOf(steep), [&](float x) { return steep.lookup(x); }},
    };
    const float knee = curve.knee;
    std::vector<float> in = {0.0f,
                             -0.0f,
                             1.0f,
                             knee,
                             std::nextafter(knee, 2.0f),
                             std::nextafter(knee, -1.0f),
                             0.5f,
                             grfx::curve_t::kSampleStep,
                             0.999999f,
                             -0.25f,
                             -1e30f,
                             1.5f,
                             7.0f,
                             1e30f,
                             std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::quiet_NaN(),
                             std::nextafter(1.0f, 2.0f)};
    // A ramp from -0.1 to about 1.05, which crosses both ends of the [0, 1] range; with the 18
    // values above it makes 218 inputs.
    for (int i = 0; i < 200; ++i) in.push_back(static_cast<float>(i) / 173.0f - 0.1f);
    // Whole pixels: 5 x 3 of them, a size no run or vector width divides.
    constexpr int kWidth = 5, kHeight = 3;
    ASSERT_GE(in.size(), std::size_t{3 * kWidth * kHeight});
    const VectorPath widest = limitVectorPath(VectorPath::Avx2);
    for (const Case& c : cases)
        for (VectorPath path : {VectorPath::Plain, VectorPath::Avx2}) {
            limitVectorPath(path);
            const char* pathName = path == VectorPath::Avx2 ? " (AVX2)" : " (plain)";
            // An AVX2 register holds 8 floats: 218 leaves a remainder of 2, 7 fills no register
            // and 9 leaves one float over. The short runs read just the first values of in.
            for (std::size_t count : {in.size(), std::size_t{7}, std::size_t{9}}) {
                std::vector<float> out(count, -7.0f);
                c.run(in.data(), out.data(), static_cast<std::int64_t>(count));
                for (std::size_t k = 0; k < count; ++k)
                    ASSERT_TRUE(sameFloat(out[k], c.want(in[k])))
                        << c.name << ": input " << in[k] << " gives " << out[k] << " instead of " << c.want(in[k])
                        << pathName;
            }
            std::vector<float> inPlace = in;
            c.run(inPlace.data(), inPlace.data(), static_cast<std::int64_t>(inPlace.size()));
            for (std::size_t k = 0; k < in.size(); ++k)
                ASSERT_TRUE(sameFloat(inPlace[k], c.want(in[k]))) << c.name << " in place" << pathName;
            std::vector<float> pixels(in.begin(), in.begin() + 3 * kWidth * kHeight);
            // Fifteen pixels are the first 45 inputs seen as triples, which needs PixelRGB<float>
            // to be three floats without padding.
            auto* p = reinterpret_cast<PixelRGB<float>*>(pixels.data());
            c.run.pixels(p, p, kWidth, kHeight);
            for (std::size_t k = 0; k < pixels.size(); ++k)
                ASSERT_TRUE(sameFloat(pixels[k], c.want(in[k]))) << c.name << " pixels, float " << k << pathName;
        }
    limitVectorPath(widest);
}
