#include "filters/ToneCurveRun.h"

#include <limits>

#include "filters/PixelLoops.h"
#include "filters/VectorPaths.h"

#include "color/PairGatherAvx2.h"

namespace vusk {

CurveRun::CurveRun(const std::vector<float>& values, float knee, float kneeValue, float endValue)
    : last_(static_cast<int>(values.size()) - 2),
      knee_(knee),
      kneeValue_(kneeValue),
      rise_(endValue - kneeValue),
      run_(1.0f - knee) {
    if (last_ < 0) return;
    pairs_.resize(2 * static_cast<std::size_t>(last_ + 1));
    for (int i = 0; i <= last_; ++i) {
        pairs_[2 * i] = values[i];
        pairs_[2 * i + 1] = values[i + 1] - values[i];
    }
}

CurveRun::CurveRun(const grfx::curve_ext_t& curve)
    : CurveRun(curve.values, curve.knee, curve.kneeValue, curve.endValue) {}

// No input lies above an infinite knee (NaN compares false too), so every
// value takes the table.
CurveRun CurveRun::lookupOf(const grfx::curve_t& curve) {
    return CurveRun(curve.values, std::numeric_limits<float>::infinity(), 0.0f, 0.0f);
}

namespace {

// curve_ext_t::evaluate on the pairs, the same operations in the same order.
struct PlainRun {
    const float* pairs;
    int last;
    float knee, kneeValue, rise, run;

    float at(float x) const {
        if (x > knee) return (rise * (x - knee)) / run + kneeValue;
        const float p = static_cast<float>(last) * x;
        int i = 0;
        if (p > 0.0f) i = p > static_cast<float>(last) ? last : static_cast<int>(p);
        const float f = p - static_cast<float>(i);
        return pairs[2 * i] + f * pairs[2 * i + 1];
    }
};

#if defined(__x86_64__) && defined(__GNUC__)
// Eight at a time: the clamp of the table position maps NaN and values at or
// below 0 to entry 0 as the comparisons there do, and the knee's line is
// chosen per lane.
VUSK_TARGET_AVX2 void runAvx2(const PlainRun& c, const float* in, float* out, std::int64_t count) {
    const __m256 mf = _mm256_set1_ps(static_cast<float>(c.last));
    const __m256 zero = _mm256_setzero_ps();
    const __m256 knee = _mm256_set1_ps(c.knee);
    const __m256 rise = _mm256_set1_ps(c.rise);
    const __m256 run = _mm256_set1_ps(c.run);
    const __m256 kneeValue = _mm256_set1_ps(c.kneeValue);
    std::int64_t k = 0;
    for (; k + 8 <= count; k += 8) {
        const __m256 x = _mm256_loadu_ps(in + k);
        const __m256 p = _mm256_mul_ps(mf, x);
        // max returns its second operand for NaN: entry 0.
        const __m256i i = _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(p, zero), mf));
        const __m256 f = _mm256_sub_ps(p, _mm256_cvtepi32_ps(i));
        const avx2::EntryStep e = avx2::loadPairs(c.pairs, i);
        const __m256 looked = _mm256_add_ps(e.entry, _mm256_mul_ps(f, e.step));
        const __m256 above = _mm256_cmp_ps(x, knee, _CMP_GT_OQ);
        // The line and its division only when a lane lies above the knee,
        // which few do (none for a run made by lookupOf).
        if (_mm256_movemask_ps(above) == 0) {
            _mm256_storeu_ps(out + k, looked);
            continue;
        }
        const __m256 line = _mm256_add_ps(_mm256_div_ps(_mm256_mul_ps(rise, _mm256_sub_ps(x, knee)), run), kneeValue);
        _mm256_storeu_ps(out + k, _mm256_blendv_ps(looked, line, above));
    }
    for (; k < count; ++k) out[k] = c.at(in[k]);
}
#endif

}  // namespace

void CurveRun::operator()(const float* in, float* out, std::int64_t count) const {
    if (pairs_.empty()) return;
    const PlainRun plain{pairs_.data(), last_, knee_, kneeValue_, rise_, run_};
#if defined(__x86_64__) && defined(__GNUC__)
    if (activeVectorPath() == VectorPath::Avx2) {
        runAvx2(plain, in, out, count);
        return;
    }
#endif
    for (std::int64_t k = 0; k < count; ++k) out[k] = plain.at(in[k]);
}

void CurveRun::span(const PixelRGB<float>* in, PixelRGB<float>* out, std::int64_t count) const {
    // Every channel goes through the one curve: a run of pixels is a run of floats.
    static_assert(sizeof(PixelRGB<float>) == 3 * sizeof(float));
    (*this)(reinterpret_cast<const float*>(in), reinterpret_cast<float*>(out), count * 3);
}

void CurveRun::pixels(const PixelRGB<float>* in, PixelRGB<float>* out, int width, int height) const {
    forEachPixelRun(width, height,
                    [&](std::int64_t begin, std::int64_t end) { span(in + begin, out + begin, end - begin); });
}

}  // namespace vusk
