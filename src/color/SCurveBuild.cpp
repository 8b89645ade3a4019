// The S-curve's tables computed from its control points: run once at build
// time by the table generator, whose output the library carries, and by the
// tests that hold the carried tables to a fresh computation.
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <array>
#include <type_traits>

#include "color/SCurve.h"

namespace vusk {

namespace {

// Control points x = k/13, y = m/315, stored x, y, x, y, ...; the first lies
// left of 0 so that the curve leaves 0 flat.
constexpr std::array<float, 34> kControlPoints{
    -0.07692308f, -0.0031746032f, 0.0f,        0.0f,        0.023076924f, 0.0f,        0.07692308f,
    0.004761905f, 0.15384616f,    0.01904762f, 0.23076923f, 0.042857144f, 0.30769232f, 0.07936508f,
    0.3846154f,   0.16190477f,    0.46153846f, 0.33650795f, 0.53846157f,  0.5793651f,  0.61538464f,
    0.8047619f,   0.6923077f,     0.93650794f, 0.7692308f,  0.97936505f,  0.84615386f, 0.9936508f,
    0.9230769f,   0.9968254f,     0.96153843f, 0.99841267f, 1.0f,         1.0f,
};
constexpr int kPointCount = 17;
constexpr float kInvTableSize = 1.5259022e-5f;  // 1/65535 in single precision

}  // namespace

namespace {

// Four table entries at once: each lane takes the operations of a single
// entry in the same order, and IEEE arithmetic rounds a lane exactly as it
// rounds a single float, so the entries are the same to the bit.
using Lanes = float __attribute__((vector_size(16)));
constexpr std::size_t kLanes = 4;

template <typename V>
V filled(float v) {
    if constexpr (std::is_same_v<V, float>)
        return v;
    else
        return V{v, v, v, v};
}

// The Lagrange interpolation of degree 16 through the control points at x.
template <typename V>
V interpolate(V x) {
    V sum = filled<V>(0.0f);
    for (int a = 0; a < kPointCount; ++a) {
        const float xa = kControlPoints[2 * a];
        V p = filled<V>(1.0f);
        for (int j = 0; j < kPointCount; ++j) {
            if (j == a) continue;
            const float xj = kControlPoints[2 * j];
            p = p * ((x - xj) / (xa - xj));
        }
        p = p * kControlPoints[2 * a + 1];
        sum = sum + p;
    }
    return sum;
}

float heldInUnit(float v) { return v >= 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

// Entries i .. i + count - 1 of the forward table (count is 1 or kLanes): the
// curve at i / 65535, held in [0, 1].
void sCurveSamples(std::size_t i, std::size_t count, float* out) {
    if (count == kLanes) {
        Lanes x;
        for (std::size_t k = 0; k < kLanes; ++k) x[k] = static_cast<float>(i + k) * kInvTableSize;
        const Lanes sum = interpolate(x);
        for (std::size_t k = 0; k < kLanes; ++k) out[k] = heldInUnit(sum[k]);
        return;
    }
    for (std::size_t k = 0; k < count; ++k) out[k] = heldInUnit(interpolate(static_cast<float>(i + k) * kInvTableSize));
}

}  // namespace

void fillSCurveTable(float* forward) {
    // 65536 interpolations of degree 16 take tens of milliseconds on one
    // core; entries are computed alone, so the split changes no bit.
    // Isolated: a caller inside a static's initialisation must not enter it
    // again through another caller's task taken up while it waits.
    constexpr std::size_t kGroups = kSCurveTableSize / kLanes;
    tbb::this_task_arena::isolate([&] {
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, kGroups, 512),
                          [&](const tbb::blocked_range<std::size_t>& r) {
                              for (std::size_t g = r.begin(); g != r.end(); ++g)
                                  sCurveSamples(g * kLanes, kLanes, forward + g * kLanes);
                          });
    });
    const std::size_t tail = kGroups * kLanes;
    sCurveSamples(tail, kSCurveTableSize - tail, forward + tail);
}

void buildSCurveTables(float* pair) {
    float* forward = pair;
    float* inverse = pair + kSCurveTableSize;
    fillSCurveTable(forward);
    for (std::size_t k = 0; k < kSCurveTableSize; ++k) inverse[k] = -1.0f;
    // Scatter: a later sample overwrites an earlier one with the same value.
    for (std::size_t i = 0; i < kSCurveTableSize; ++i) {
        const int k = static_cast<int>(forward[i] * 65534.0f);
        inverse[k] = static_cast<float>(i) * kInvTableSize;
    }
    // Gaps take the nearest filled entry below them, leading gaps 0.
    float r = 0.0f;
    for (std::size_t k = 0; k < kSCurveTableSize; ++k) {
        if (!(inverse[k] >= 0.0f)) inverse[k] = r;
        r = inverse[k];
    }
}

}  // namespace vusk
