// The steps that turn the grid's histograms into cdfs: the moving average,
// the clipping of peaks, the tonal filters of the filtering modes and the
// correction power.
#include <boost/circular_buffer.hpp>

#include <algorithm>
#include <cmath>
#include <iostream>

#include "color/ColorConversions.h"
#include "core/PowLut.h"
#include "filters/DynamicContrastDetail.h"
#include "filters/DynamicContrastEngine.h"
#include "filters/PixelLoops.h"
#include "frame/Globals.h"

namespace vusk {

using namespace dynamic_contrast_detail;

namespace {

// Tonal weights of filtering modes 1 and 2: 0 at both ends of the tonal
// range, rising towards the middle, faster for larger powers.
std::vector<float> tonalWeights(int bins, const CdfShaping& s, float sigmaBins) {
    std::vector<float> w(static_cast<std::size_t>(bins));
    for (int i = 0; i < bins; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(bins - 1);
        float v;
        if (t < 0.5f)
            v = s.shadowsPower < 0.001f ? 0.0f : clampUnit(1.0f - powf(1.0f - 2.0f * t, s.shadowsPower));
        else
            v = s.highlightsPower < 0.001f ? 0.0f : clampUnit(1.0f - powf(2.0f * t - 1.0f, s.highlightsPower));
        if (s.mode == 2) v *= sigmaBins;
        w[static_cast<std::size_t>(i)] = v;
    }
    return w;
}

// Mode 2's gaussian along the tonal axis, whose width follows the tone: the
// taps of every bin depend on its tonal weight alone, so one table serves
// every cell of the grid.
struct TonalKernel {
    std::vector<std::size_t> begin;   // where each bin's taps start, and the end
    std::vector<std::size_t> first;   // the first bin each kernel reads
    std::vector<float> taps, totals;  // the weights and their sum, added in order
};

TonalKernel tonalKernel(const std::vector<float>& w) {
    TonalKernel k;
    const std::size_t bins = w.size();
    const auto last = static_cast<std::int64_t>(bins) - 1;
    k.begin.push_back(0);
    for (std::int64_t i = 0; i <= last; ++i) {
        const float sw = w[static_cast<std::size_t>(i)];
        const float rr = std::ceil(3.0f * sw);
        const std::int64_t r = rr > 0.0f ? (rr < static_cast<float>(bins) ? static_cast<std::int64_t>(rr) : last) : 0;
        const float inv = 1.0f / (sw + 0.00001f);
        float weights = 0.0f;
        const std::int64_t j0 = std::max<std::int64_t>(0, i - r);
        k.first.push_back(static_cast<std::size_t>(j0));
        for (std::int64_t j = j0; j <= std::min(last, i + r); ++j) {
            const float d = static_cast<float>(i - j) * inv;
            const float q = d * d * 0.5f;
            const float wt = 1.0f / (1.0f + q + q * q * 0.5f);
            k.taps.push_back(wt);
            weights += wt;
        }
        k.begin.push_back(k.taps.size());
        k.totals.push_back(weights);
    }
    return k;
}

// kernel: mode 2's, of w.
void filterHistogram(std::vector<float>& h, const CdfShaping& s, float sigmaBins, const std::vector<float>& w,
                     const TonalKernel& kernel) {
    const std::size_t bins = h.size();
    if (s.mode == 1) {
        // Blend three times between the smoothed histogram and the previous
        // blend, weighted by tone: the ends keep their shape, the middle
        // follows the smoothed copy.
        std::vector<float> c = h;
        // Held where it still converts to an integer (NaN gives 0).
        const float rr = std::min(std::max(0.0f, std::ceil(sigmaBins - 0.5f)), 1e15f);
        const auto r = static_cast<std::int64_t>(rr);
        movingAverage(h.data(), h.data() + bins, r, true);
        for (int pass = 0; pass < 3; ++pass) {
            for (std::size_t i = 0; i < bins; ++i) c[i] = c[i] + (h[i] - c[i]) * w[i];
            h.swap(c);
        }
        return;
    }
    std::vector<float> out(bins);
    for (std::size_t i = 0; i < bins; ++i) {
        const float* tap = kernel.taps.data() + kernel.begin[i];
        const float* in = h.data() + kernel.first[i];
        const std::size_t n = kernel.begin[i + 1] - kernel.begin[i];
        float sum = 0.0f;
        for (std::size_t t = 0; t < n; ++t) sum += tap[t] * in[t];
        out[i] = sum / kernel.totals[i];
    }
    h.swap(out);
}

}  // namespace

void movingAverage(float* first, float* last, std::int64_t r, bool zeroBorder) {
    const std::int64_t n = last - first;
    if (n <= 0 || r <= 0) return;
    // Element i is overwritten before it leaves the window, so the last r + 1
    // input values are kept aside.
    boost::circular_buffer<float> held(static_cast<std::size_t>(std::min(r + 1, n)));
    float sum = 0.0f;
    for (std::int64_t i = 0; i < std::min(r, n); ++i) sum += first[i];
    const float window = static_cast<float>(2 * r + 1);
    for (std::int64_t i = 0; i < n; ++i) {
        if (i + r < n) sum += first[i + r];
        if (i >= r + 1) sum -= held.front();
        held.push_back(first[i]);
        if (zeroBorder) {
            first[i] = sum / window;
        } else {
            const std::int64_t inside = std::min(i + r, n - 1) - std::max<std::int64_t>(i - r, 0) + 1;
            first[i] = sum / static_cast<float>(inside);
        }
    }
}

float trimPdf(std::vector<float>& h, float threshold, int verbose) {
    const std::size_t m = h.size();
    if (m < 2) return 0.0f;
    float sum = 0.0f, squares = 0.0f, top = 0.0f;
    for (std::size_t i = m; i-- > 0;) {
        sum += h[i];
        squares += h[i] * h[i];
        top = std::max(top, h[i]);
    }
    const float invM = 1.0f / static_cast<float>(m);
    const float mean = sum * invM;
    const float sd = std::sqrt((squares - sum * sum * invM) / static_cast<float>(m - 1));
    const float limit = sd * threshold + mean;
    float overhead = 0.0f;
    for (float& v : h) {
        if (v > limit) {
            overhead += v - limit;
            v = limit;
        }
    }
    if (verbose >= 3) {
        const float inv = 1.0f / sum;
        say(std::cout, "  max_pdf = %d, sigma = %d, threshold = %d, sum_overhead = %d\n", top * inv, sd * inv,
            limit * inv, overhead * inv);
    }
    const float spread = overhead * invM;
    for (float& v : h) v += spread;
    return overhead;
}

CdfShaping cdfShapingOf(const DynamicContrastTuning& tuning, const DynamicContrastSettings& s) {
    CdfShaping shaping;
    shaping.mode = tuning.mode();
    shaping.sigmaAmplitude = tuning.sigmaAmplitude;
    shaping.shadowsPower = tuning.shadowsPower;
    shaping.highlightsPower = tuning.highlightsPower;
    shaping.correctionPower = tuning.histCorrectionPower;
    shaping.zeroBorder = s.zeroBorder;
    return shaping;
}

void histogramsToCdfs(CdfGrid& histograms, int bins, const CdfShaping& s) {
    const int boxRadius = std::max(1, truncToInt(roundf(s.sigmaAmplitude * 2.0f)));
    const float sigmaBins = static_cast<float>(bins - 1) * s.sigmaAmplitude;
    const bool tonal = s.mode == 1 || s.mode == 2;
    const std::vector<float> weights = tonal ? tonalWeights(bins, s, sigmaBins) : std::vector<float>();
    const TonalKernel kernel = s.mode == 2 ? tonalKernel(weights) : TonalKernel{};
    const PowLut correction(s.correctionPower, defaultLutSize(), defaultLutInterpolate());
    forEachPixelIndex(static_cast<int>(histograms.size()), 1, [&](std::int64_t k) {
        std::vector<float>& h = histograms[static_cast<std::size_t>(k)];
        if (tonal) {
            filterHistogram(h, s, sigmaBins, weights, kernel);
        } else {
            for (int pass = 0; pass < 3; ++pass) movingAverage(h.data(), h.data() + h.size(), boxRadius, s.zeroBorder);
        }
        float total = 0.0f;
        for (float& v : h) {
            v = correction.pow(v >= 0.0f ? v : 0.0f);
            if (std::isnan(v)) v = 0.0f;
            total += v;
            v = total;
        }
        if (!(total > 0.0f) || !std::isfinite(total)) {
            // Nothing to equalise by (an empty window, a zero correction
            // power on an empty histogram, an overflow): leave the cell's
            // lightness as it is rather than fill the cdf with NaN.
            const float step = 1.0f / static_cast<float>(h.size());
            for (std::size_t i = 0; i < h.size(); ++i) h[i] = static_cast<float>(i + 1) * step;
            return;
        }
        for (float& v : h) v /= total;
    });
}

}  // namespace vusk
