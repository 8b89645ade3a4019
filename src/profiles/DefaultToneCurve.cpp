#include "profiles/DefaultToneCurve.h"

#include <array>
#include <cmath>
#include <memory>

#include "profiles/DCPData.h"

namespace vusk {

namespace {

constexpr std::array<float, 1025> kTable = {
#include "profiles/DngDefaultToneCurve.inc"
};

constexpr int kLastSegment = static_cast<int>(kTable.size()) - 2;

}  // namespace

double evaluateDngDefaultToneCurve(double x) {
    // Float arithmetic throughout, as the table was made to be read.
    const float y = static_cast<float>(x) * static_cast<float>(kTable.size() - 1);
    // Clamped as a float first: NaN and huge values must not reach the cast.
    int index = 0;
    if (y > 0.0f) index = y >= static_cast<float>(kLastSegment) ? kLastSegment : static_cast<int>(y);
    const float fract = y - static_cast<float>(index);
    return kTable[index] * (1.0f - fract) + kTable[index + 1] * fract;
}

double evaluateDngDefaultToneCurveInverse(double y) {
    // The table rises strictly, so the segment holding y is found by bisection;
    // outside [0, 1] the end segments continue.
    int lo = 0, hi = kLastSegment;
    if (y <= kTable[1]) {
        hi = 0;
    } else if (y >= kTable[kLastSegment]) {
        lo = kLastSegment;
    } else {
        while (hi - lo > 0) {
            const int mid = (lo + hi + 1) / 2;
            if (kTable[mid] <= y)
                lo = mid;
            else
                hi = mid - 1;
        }
    }
    const int i = lo;
    const double a = kTable[i], b = kTable[i + 1];
    const double fract = (y - a) / (b - a);
    return (static_cast<double>(i) + fract) / static_cast<double>(kTable.size() - 1);
}

float applyDefaultToneCurve(float x) {
    static const std::shared_ptr<DCPData::curve_t> curve = makeExposureToneCurveSampled(0.0f);
    return curve->evaluate(x);
}

float invertDefaultToneCurve(float x) {
    static const std::shared_ptr<DCPData::curve_t> curve = makeExposureToneCurve(0.0f);
    return curve->evaluate(x);
}

}  // namespace vusk
