// The model of the two built-in 32 x 32 x 32 colour histograms of the colour
// likelihood mask: a skin-tone target and a dark, greyish background. The
// tables are synthetic: smooth bumps in bin space, cut to a fixed number of
// non-zero bins and scaled to whole counts that keep the fixed totals, the
// four largest bins and the few listed entries. Shared by the generator and
// the test that checks the stored tables against it.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <vector>

namespace vusk::colorhist {

inline constexpr int kBins = 32;
inline constexpr int kCells = kBins * kBins * kBins;

inline int cell(int r, int g, int b) { return (b * kBins + g) * kBins + r; }

struct Fixed {
    int r, g, b;
    std::int64_t count;
};

struct Spec {
    std::int64_t total;
    int nonZero;
    std::vector<Fixed> fixed;  // the four largest first
    // Share of the total in bins with r > g > b (0 for no such rule).
    double orderedShare;
    int orderedBins;  // non-zero bins with r > g > b, fixed ones included
};

inline Spec targetSpec() {
    return {190058499,
            4151,
            {{24, 22, 19, 1623629},
             {20, 17, 13, 1621144},
             {23, 21, 18, 1484449},
             {22, 19, 15, 1436720},
             {0, 0, 0, 49688},
             {1, 0, 0, 38959},
             {2, 0, 0, 17037},
             {3, 0, 0, 5423}},
            0.91,
            3000};
}

inline Spec backgroundSpec() {
    return {353904475, 8813, {{0, 0, 0, 14511904}, {1, 1, 1, 4964486}, {2, 2, 2, 3165740}, {1, 1, 0, 3069613}}, 0.0, 0};
}

// A smooth, strictly positive shape: skin tones about (22, 19, 15) for the
// target, dark and grey colours for the background.
inline double targetWeight(int r, int g, int b) {
    const double dr = r - 21.5, dg = g - 18.5, db = b - 15.0;
    return std::exp(-(dr * dr + dg * dg + db * db) / 40.0) + 1e-6 * std::exp(-(r + g + b) / 20.0);
}

inline double backgroundWeight(int r, int g, int b) {
    const double mean = (r + g + b) / 3.0;
    const double chroma = (r - mean) * (r - mean) + (g - mean) * (g - mean) + (b - mean) * (b - mean);
    return std::exp(-mean / 9.0) * std::exp(-chroma / 30.0) + 1e-9 * (r + 1);
}

// Whole counts summing to mass over cells, in proportion to their weights,
// each at least 1 and below cap (cap - 1 at most), by water filling and the
// largest remainders.
inline void distribute(std::vector<std::int64_t>& counts, const std::vector<int>& cells,
                       const std::vector<double>& weights, std::int64_t mass, std::int64_t cap) {
    const std::size_t n = cells.size();
    std::vector<double> share(n, 0.0);
    std::vector<bool> capped(n, false);
    const double budget = static_cast<double>(mass - static_cast<std::int64_t>(n));  // after 1 for each
    const double limit = static_cast<double>(cap - 2);
    double left = budget;
    for (;;) {
        double w = 0.0;
        for (std::size_t i = 0; i < n; ++i)
            if (!capped[i]) w += weights[i];
        bool changed = false;
        for (std::size_t i = 0; i < n; ++i) {
            if (capped[i]) continue;
            share[i] = left * weights[i] / w;
            if (share[i] > limit) {
                share[i] = limit;
                capped[i] = true;
                left -= limit;
                changed = true;
            }
        }
        if (!changed) break;
    }
    std::int64_t given = 0;
    std::vector<std::pair<double, std::size_t>> remainders(n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto whole = static_cast<std::int64_t>(std::floor(share[i]));
        counts[cells[i]] = 1 + whole;
        given += 1 + whole;
        remainders[i] = {share[i] - static_cast<double>(whole), i};
    }
    std::sort(remainders.begin(), remainders.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    for (std::size_t k = 0; given < mass; ++k, ++given) counts[cells[remainders[k % n].second]] += 1;
}

// The count table of one histogram, 32^3 whole counts, index cell(r, g, b).
inline std::vector<std::int64_t> makeCounts(const Spec& spec, double (*weight)(int, int, int)) {
    std::vector<std::int64_t> counts(kCells, 0);
    std::vector<bool> isFixed(kCells, false);
    std::int64_t fixedOrdered = 0, fixedOther = 0;
    int fixedOrderedBins = 0;
    for (const Fixed& f : spec.fixed) {
        counts[cell(f.r, f.g, f.b)] = f.count;
        isFixed[cell(f.r, f.g, f.b)] = true;
        if (f.r > f.g && f.g > f.b) {
            fixedOrdered += f.count;
            ++fixedOrderedBins;
        } else {
            fixedOther += f.count;
        }
    }
    // The free cells by falling weight (ties by index), in two groups.
    std::vector<int> ordered, other;
    for (int b = 0; b < kBins; ++b)
        for (int g = 0; g < kBins; ++g)
            for (int r = 0; r < kBins; ++r) {
                const int c = cell(r, g, b);
                if (isFixed[c]) continue;
                (spec.orderedShare > 0.0 && r > g && g > b ? ordered : other).push_back(c);
            }
    std::vector<double> w(kCells);
    for (int b = 0; b < kBins; ++b)
        for (int g = 0; g < kBins; ++g)
            for (int r = 0; r < kBins; ++r) w[cell(r, g, b)] = weight(r, g, b);
    auto byWeight = [&](int a, int c) { return w[a] != w[c] ? w[a] > w[c] : a < c; };
    std::sort(ordered.begin(), ordered.end(), byWeight);
    std::sort(other.begin(), other.end(), byWeight);
    const int freeBins = spec.nonZero - static_cast<int>(spec.fixed.size());
    const int orderedFree = spec.orderedShare > 0.0 ? spec.orderedBins - fixedOrderedBins : 0;
    ordered.resize(static_cast<std::size_t>(orderedFree));
    other.resize(static_cast<std::size_t>(freeBins - orderedFree));

    // The smallest of the four largest bins caps every free one.
    const std::int64_t cap = spec.fixed[3].count;
    const auto orderedMass = static_cast<std::int64_t>(std::llround(spec.orderedShare * double(spec.total)));
    auto weightsOf = [&](const std::vector<int>& cells) {
        std::vector<double> out(cells.size());
        for (std::size_t i = 0; i < cells.size(); ++i) out[i] = w[cells[i]];
        return out;
    };
    if (!ordered.empty()) distribute(counts, ordered, weightsOf(ordered), orderedMass - fixedOrdered, cap);
    const std::int64_t rest =
        spec.total - (ordered.empty() ? 0 : orderedMass) - fixedOther - (ordered.empty() ? fixedOrdered : 0);
    distribute(counts, other, weightsOf(other), rest, cap);
    return counts;
}

inline std::vector<std::int64_t> targetCounts() { return makeCounts(targetSpec(), targetWeight); }
inline std::vector<std::int64_t> backgroundCounts() { return makeCounts(backgroundSpec(), backgroundWeight); }

}  // namespace vusk::colorhist
