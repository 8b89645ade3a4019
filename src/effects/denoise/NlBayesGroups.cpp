/*
 * Processes one reference patch at a time: selectSimilar marks the neighbours that resemble it as
 * bits, groupAnchors turns the bits into sample offsets, gatherGroup copies those patches into two
 * matrices, estimateGroup filters them and aggregateRows adds the result to running sums. A group
 * matrix has one row per patch sample and one column per patch, stored with the patch count m as
 * its stride, and all these steps must agree on that layout. The buffers belong to the caller, who
 * must size them beforehand; nothing here resizes them.
 */
#include "effects/denoise/NlBayesGroups.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

namespace vusk {

GroupRef selectSimilar(const float* noisy, std::uint32_t ij, const NlBayesSize& size, const NlBayesParams& params) {
    const unsigned win = params.searchWindow, p = params.patchSize, W = size.width;
    // First candidate of a window centred on ij when win is odd: with win 9 and W 100 it lies 8 *
    // 101 / 2 = 404 samples back, four rows up and four columns left. ij needs that much room
    // before it, and the patches of the last candidates must still end inside the plane.
    const std::uint32_t ind = ij - ((win - 1) * (W + 1)) / 2;
    // One slot per candidate, so win * win must not exceed kMaxGroup.
    float distances[kMaxGroup];
    unsigned count = 0;
    for (unsigned i = 0; i < win; ++i)
        for (unsigned j = 0; j < win; ++j, ++count) {
            const std::uint32_t k = ind + i * W + j;
            float d = 0.0f;
            for (unsigned c = 0; c < size.channels; ++c)
                for (unsigned r = 0; r < p; ++r)
                    for (unsigned s = 0; s < p; ++s) {
                        const std::size_t o = c * static_cast<std::size_t>(size.wh) + r * W + s;
                        const float diff = noisy[ij + o] - noisy[k + o];
                        d += diff * diff;
                    }
            distances[count] = d;
        }
    // nth_element reorders its input, but the bits set below depend on each distance staying at
    // its candidate number, hence the copy.
    float sorted[kMaxGroup];
    std::copy(distances, distances + count, sorted);
    const unsigned nth = std::min(params.similarPatches, count) - 1;
    std::nth_element(sorted, sorted + nth, sorted + count);
    // With similarPatches 3, tau 432 and distances 0, 100, 300, 400 and 900, the third closest is
    // 300, so tau wins and four patches join. The reference is at distance 0 from itself, so a tau
    // above 0 keeps it in its own group.
    const float threshold = std::max(sorted[nth], params.tau);
    GroupRef ref;
    ref.anchor = ij;
    for (unsigned n = 0; n < count; ++n)
        if (distances[n] < threshold) {
            if (n < 64)
                ref.low |= std::uint64_t{1} << n;
            else
                ref.high |= std::uint32_t{1} << (n - 64);
        }
    return ref;
}

unsigned groupAnchors(const GroupRef& ref, std::uint32_t width, unsigned win, std::uint32_t* indices) {
    // Has to match the origin in selectSimilar, with the same win and width, or the bits name
    // other patches. With win 9, bit 40 is row 4, column 4, which leads back to the anchor.
    const std::uint32_t ind = ref.anchor - ((win - 1) * (width + 1)) / 2;
    unsigned m = 0;
    const auto add = [&](unsigned n) { indices[m++] = ind + (n / win) * width + n % win; };
    // Each round takes the lowest set bit and clears it, so the anchors come out in ascending
    // candidate order.
    for (std::uint64_t bits = ref.low; bits != 0; bits &= bits - 1) add(static_cast<unsigned>(std::countr_zero(bits)));
    for (std::uint32_t bits = ref.high; bits != 0; bits &= bits - 1)
        add(64u + static_cast<unsigned>(std::countr_zero(bits)));
    return m;
}

void gatherGroup(const float* noisy, const std::uint32_t* indices, unsigned m, const NlBayesSize& size, unsigned p,
                 float* noisyGroup, float* estimateGroup) {
    for (unsigned j = 0; j < m; ++j) {
        unsigned k = 0;
        for (unsigned c = 0; c < size.channels; ++c)
            for (unsigned r = 0; r < p; ++r)
                for (unsigned s = 0; s < p; ++s, ++k) {
                    const float v = noisy[indices[j] + c * static_cast<std::size_t>(size.wh) + r * size.width + s];
                    // k equals (c * p + r) * p + s, the index by which aggregateRows finds the
                    // sample again.
                    noisyGroup[k * m + j] = v;
                    estimateGroup[k * m + j] = v;
                }
    }
}

void aggregateRows(float* sum, float* weight, const float* estimate, const std::uint32_t* indices, unsigned m,
                   const NlBayesSize& size, unsigned p, std::uint32_t rowBegin, std::uint32_t rowEnd,
                   std::uint32_t ringRows) {
    const std::uint32_t W = size.width;
    const std::size_t plane = std::size_t{ringRows} * W;
    for (unsigned n = 0; n < m; ++n) {
        const std::uint32_t a = indices[n], ay = a / W, ax = a - ay * W;
        if (ay >= rowEnd || ay + p <= rowBegin) continue;
        // Clips the patch to the band: with p 5, ay 10 and rows [12, 14), r runs from 2 to 3. The
        // skip above guarantees ay < rowEnd, so the unsigned difference cannot wrap.
        const unsigned r0 = rowBegin > ay ? rowBegin - ay : 0, r1 = std::min<std::uint32_t>(p, rowEnd - ay);
        // Sample (r, s) of the patch, within a plane of the ring.
        const auto at = [&](unsigned r, unsigned s) { return std::size_t{(ay + r) % ringRows} * W + ax + s; };
        for (unsigned c = 0; c < size.channels; ++c)
            for (unsigned r = r0; r < r1; ++r)
                for (unsigned s = 0; s < p; ++s) sum[c * plane + at(r, s)] += estimate[((c * p + r) * p + s) * m + n];
        // Every channel of a pixel is covered as often: one count per pixel.
        for (unsigned r = r0; r < r1; ++r)
            for (unsigned s = 0; s < p; ++s) weight[at(r, s)] += 1.0f;
    }
}

void centerGroup(float* group, float* means, unsigned columns, unsigned rows) {
    for (unsigned k = 0; k < rows; ++k) {
        float* row = group + static_cast<std::size_t>(k) * columns;
        float sum = 0.0f;
        for (unsigned j = 0; j < columns; ++j) sum += row[j];
        // Needs at least one column; the mean is kept so that estimateGroup can add it back.
        const float mean = sum / static_cast<float>(columns);
        means[k] = mean;
        for (unsigned j = 0; j < columns; ++j) row[j] -= mean;
    }
}

// Expects rows already centred by centerGroup, since no mean is subtracted here. Only the lower
// triangle is computed and then mirrored.
void groupCovariance(const float* group, float* covariance, unsigned columns, unsigned rows) {
    const float norm = 1.0f / static_cast<float>(columns);
    for (unsigned i = 0; i < rows; ++i)
        for (unsigned j = 0; j <= i; ++j) {
            const float* a = group + static_cast<std::size_t>(i) * columns;
            const float* b = group + static_cast<std::size_t>(j) * columns;
            float sum = 0.0f;
            for (unsigned n = 0; n < columns; ++n) sum += a[n] * b[n];
            covariance[i * rows + j] = covariance[j * rows + i] = sum * norm;
        }
}

void transposeSquare(float* matrix, unsigned n) {
    for (unsigned i = 0; i < n; ++i)
        for (unsigned j = i + 1; j < n; ++j) std::swap(matrix[i * n + j], matrix[j * n + i]);
}

// Inverts in place through a Cholesky factorization M = L * L^T, reading only the lower triangle
// of the input. For rows (4, 2) and (2, 5), L has rows (2, 0) and (1, 2), and the result has rows
// (0.3125, -0.125) and (-0.125, 0.25).
int invertSymmetric(float* M, unsigned n) {
    const auto at = [&](unsigned r, unsigned c) -> float& { return M[r * n + c]; };
    for (unsigned j = 0; j < n; ++j) {
        float d = at(j, j);
        for (unsigned t = 0; t < j; ++t) d -= at(j, t) * at(j, t);
        // Written as a negation so that a NaN pivot fails as well. M is partly overwritten by
        // then, so the caller must not use it after a 1.
        if (!(d > 0.0f)) return 1;
        d = std::sqrt(d);
        at(j, j) = d;
        for (unsigned i = j + 1; i < n; ++i) {
            float s = at(i, j);
            for (unsigned t = 0; t < j; ++t) s -= at(j, t) * at(i, t);
            at(i, j) = s / d;
        }
    }
    transposeSquare(M, n);
    // Inverts the upper factor column by column. i must ascend: the sum reads entries of column j
    // from row i down, which must still be the factor's own.
    for (unsigned j = 0; j < n; ++j) {
        at(j, j) = 1.0f / at(j, j);
        for (unsigned i = 0; i < j; ++i) {
            float s = 0.0f;
            for (unsigned t = i; t < j; ++t) s += at(i, t) * at(t, j);
            at(i, j) = -s * at(j, j);
        }
    }
    // Multiplies the inverted factor by its transpose. The diagonal entry of column j is
    // overwritten last because every earlier i still reads it.
    for (unsigned j = 0; j < n; ++j)
        for (unsigned i = 0; i <= j; ++i) {
            float s = 0.0f;
            for (unsigned t = j; t < n; ++t) s += at(i, t) * at(j, t);
            at(i, j) = s;
            at(j, i) = s;
        }
    return 0;
}

// Computes the n x m product of a (n x k) and b (k x m). Copying each column of b makes the inner
// loop run over contiguous memory; result must not overlap a, which is read again for every
// column.
void multiplyMatrices(float* result, const float* a, const float* b, unsigned n, unsigned k, unsigned m) {
    std::vector<float> column(k);
    for (unsigned j = 0; j < m; ++j) {
        for (unsigned t = 0; t < k; ++t) column[t] = b[static_cast<std::size_t>(t) * m + j];
        for (unsigned i = 0; i < n; ++i) {
            const float* row = a + static_cast<std::size_t>(i) * k;
            float s = 0.0f;
            for (unsigned t = 0; t < k; ++t) s += row[t] * column[t];
            result[static_cast<std::size_t>(i) * m + j] = s;
        }
    }
}

unsigned findSimilarPatches(const std::vector<float>& noisy, std::uint32_t ij, const NlBayesSize& size,
                            const NlBayesParams& params, std::vector<float>& noisyGroup,
                            std::vector<float>& estimateGroup, std::vector<std::uint32_t>& indices) {
    const GroupRef ref = selectSimilar(noisy.data(), ij, size, params);
    const unsigned m = groupAnchors(ref, size.width, params.searchWindow, indices.data());
    gatherGroup(noisy.data(), indices.data(), m, size, params.patchSize, noisyGroup.data(), estimateGroup.data());
    return m;
}

// Replaces each centred patch y by y - sigma2 * inverse(C + sigma2 * I) * y and adds the mean
// back. With a single sample, variance 300 and sigma2 100, a deviation of 20 becomes 20 - 100 * 20
// / 400 = 15. noisyGroup is left centred.
void estimateGroup(std::vector<float>& noisyGroup, std::vector<float>& estimateGroup, std::vector<float>& means,
                   std::vector<float>& covariance, unsigned& failures, const NlBayesSize& size,
                   const NlBayesParams& params, unsigned m) {
    const unsigned rows = params.patchSize * params.patchSize * size.channels;
    const float sigma2 = params.sigma * params.beta * params.sigma;
    centerGroup(estimateGroup.data(), means.data(), m, rows);
    // Overwrites the means just stored, so the ones added back at the end are those of the noisy
    // group; after gatherGroup both are equal.
    centerGroup(noisyGroup.data(), means.data(), m, rows);
    groupCovariance(estimateGroup.data(), covariance.data(), m, rows);
    // A group with few patches gives a singular covariance; a positive sigma2 on the diagonal
    // makes it invertible.
    for (unsigned k = 0; k < rows; ++k) covariance[k * rows + k] += sigma2;
    if (invertSymmetric(covariance.data(), rows) == 0) {
        // The centred estimate is no longer needed once the covariance exists, so its buffer takes
        // the product.
        multiplyMatrices(estimateGroup.data(), covariance.data(), noisyGroup.data(), rows, rows, m);
        for (std::size_t i = 0; i < static_cast<std::size_t>(rows) * m; ++i)
            estimateGroup[i] = noisyGroup[i] - sigma2 * estimateGroup[i];
    } else {
        // estimateGroup still holds its centred input here, so adding the means below returns the
        // patches unfiltered.
        ++failures;
    }
    for (unsigned k = 0; k < rows; ++k)
        for (unsigned n = 0; n < m; ++n) estimateGroup[k * m + n] += means[k];
}

}  // namespace vusk
