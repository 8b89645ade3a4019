// The five tone curves of the high-key look, each a function of a value and
// one strength, and the fetch that tabulates a curve once per strength
// through a one-entry CurveCache.
#pragma once

#include <memory>
#include <utility>

#include "color/Curve.h"
#include "effects/tone/CurveCache.h"

namespace vusk {

// S-curve about 0.5 on 0..1, identity outside: positive k steepens the middle
// tones (exponent |k| + 1), negative k flattens them; 0, 0.5 and 1 stay fixed.
float powerSCurve(float x, float k);

// Two-tanh lift of the middle tones through brightnessCurve, blended in by k:
// k = 0 is the identity, k = 1 takes 0.5 to about 0.937.
float highKeyStandardCurve(float x, float k);

// Luma multiplier x^((x - 1) k), growing as x falls; 50 for x below the
// smallest normal float (0, negatives, NaN) so the table's first entry is
// finite, 1 from x = 1 up.
float highKeyGainCurve(float x, float k);

// The brightness curve of k / 2 followed by an S-curve of strength k + 0.31,
// both clamped to 0..1.
float highKeyContrastCurve(float x, float k);

// Deepens (k < 0) or lifts (k > 0) the dark tones; k = 0 is the identity on
// 0..1, and 0 and 1 stay fixed for k in -1..1.
float highKeyBlacksCurve(float x, float k);

// The table read of the high-key passes: linear between the two entries
// around 16382 v, the first segment continued below 0, flat at the last
// sample from 1 up (the guard entry repeats it).
inline float highKeyCurveLookup(const grfx::curve_t& curve, float v) { return curve.lookup(v); }

// The formula of k tabulated into a curve.
CurveCache::CurvePtr tabulateHighKeyCurve(float (*formula)(float, float), float k);

// The curve for k from the cache, built by build(k) on a miss. Waits for the
// build; an exception from it leaves here and is not kept, so the next fetch
// of that strength builds again.
template <typename Build>
CurveCache::CurvePtr fetchCurve(CurveCache& cache, float k, Build&& build) {
    return cache.get(k, std::forward<Build>(build), k).get();
}

inline CurveCache::CurvePtr fetchCurve(CurveCache& cache, float k, float (*formula)(float, float)) {
    return fetchCurve(cache, k, [formula](float strength) { return tabulateHighKeyCurve(formula, strength); });
}

}  // namespace vusk
