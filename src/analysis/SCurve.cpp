#include "analysis/SCurve.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <vector>

namespace vusk {

namespace {

// Control points x = k/13, y = m/315, as x, y pairs; the first lies outside
// [0, 1] to shape the curve's foot.
constexpr float kControlPoints[17][2] = {
    {-0.07692308f, -0.0031746032f}, {0.0f, 0.0f},
    {0.023076924f, 0.0f},           {0.07692308f, 0.004761905f},
    {0.15384616f, 0.01904762f},     {0.23076923f, 0.042857144f},
    {0.30769232f, 0.07936508f},     {0.3846154f, 0.16190477f},
    {0.46153846f, 0.33650795f},     {0.53846157f, 0.5793651f},
    {0.61538464f, 0.8047619f},      {0.6923077f, 0.93650794f},
    {0.7692308f, 0.97936505f},      {0.84615386f, 0.9936508f},
    {0.9230769f, 0.9968254f},       {0.96153843f, 0.99841267f},
    {1.0f, 1.0f}};

constexpr float kStep = 1.5259022e-5f;  // 1/65535 in single precision

// Degree-16 Lagrange polynomial through the control points.
float lagrange(float x) {
    float sum = 0.0f;
    for (int a = 0; a < 17; ++a) {
        float p = 1.0f;
        for (int j = 0; j < 17; ++j) {
            if (j == a) continue;
            p = p * ((x - kControlPoints[j][0]) / (kControlPoints[a][0] - kControlPoints[j][0]));
        }
        p = p * kControlPoints[a][1];
        sum = sum + p;
    }
    return sum;
}

inline int tableIndex(float v) {
    const float scaled = v * 65535.0f;
    if (!(scaled >= 0.0f)) return 0;
    return scaled < 65534.0f ? static_cast<int>(scaled) : kSCurveTableSize - 1;
}

const std::vector<float>& globalPair() {
    static const std::vector<float> pair = [] {
        std::vector<float> p(2 * static_cast<std::size_t>(kSCurveTableSize));
        // Isolated, so that a thread waiting here for its own parallel loop
        // never picks up an outer task that asks for the tables again (the
        // first use often comes from inside another parallel loop).
        tbb::this_task_arena::isolate([&] { buildSCurveTables(p.data()); });
        return p;
    }();
    return pair;
}

}  // namespace

void fillSCurveTable(float* forward) {
    tbb::parallel_for(tbb::blocked_range<int>(0, kSCurveTableSize), [forward](const tbb::blocked_range<int>& r) {
        for (int i = r.begin(); i < r.end(); ++i) {
            const float sum = lagrange(static_cast<float>(i) * kStep);
            forward[i] = sum >= 0.0f ? (sum < 1.0f ? sum : 1.0f) : 0.0f;
        }
    });
}

void buildSCurveTables(float* pair) {
    float* forward = pair;
    float* inverse = pair + kSCurveTableSize;
    fillSCurveTable(forward);
    for (int k = 0; k < kSCurveTableSize; ++k) inverse[k] = -1.0f;
    // Later samples overwrite earlier ones, which keeps the inverse
    // non-decreasing where the forward curve wiggles.
    for (int i = 0; i < kSCurveTableSize; ++i) {
        const int k = static_cast<int>(forward[i] * 65534.0f);
        inverse[k] = static_cast<float>(i) * kStep;
    }
    float last = 0.0f;
    for (int k = 0; k < kSCurveTableSize; ++k) {
        if (!(inverse[k] >= 0.0f)) inverse[k] = last;
        last = inverse[k];
    }
}

const float* sCurveTables() { return globalPair().data(); }

float applySCurve(float x) { return sCurveTables()[tableIndex(x)]; }

float applyInverseSCurve(float x) { return sCurveTables()[kSCurveTableSize + tableIndex(x)]; }

float applySCurveGain(float x, float gain, float scale, float pivot) {
    const float* forward = sCurveTables();
    const float* inverse = forward + kSCurveTableSize;
    const float excess = x > 1.0f ? x - 1.0f : 0.0f;
    const float u = ((x - excess) - pivot) * scale + pivot;
    const float l = inverse[tableIndex(u)];
    const float y = forward[tableIndex(gain * l)];
    const float result = (y - pivot) / scale + pivot + excess;
    return result > 0.0f ? result : 0.0f;
}

}  // namespace vusk
