// The groups of the non-local Bayes denoiser inside one planar tile: which
// patches of a search window join a reference's group, where they lie, and
// how their estimates are added to the rows a band keeps. Shared by the
// scan that decides the groups and the bands that estimate them.
#pragma once

#include <cstdint>

#include "effects/denoise/NlBayes.h"

namespace vusk {

// The most patches a group can hold: every candidate of a 9 x 9 window.
constexpr unsigned kMaxGroup = 81;

// One reference patch whose group was computed: its anchor and which of the
// candidates of its search window, numbered row after row, joined it.
struct GroupRef {
    std::uint32_t anchor = 0;
    std::uint32_t high = 0;  // candidates 64 and up
    std::uint64_t low = 0;   // candidates 0..63
};

// The candidates of the search window around ij whose distance to the patch
// at ij lies under the threshold: the distance of the similarPatches-th
// closest one, or tau when that is larger.
GroupRef selectSimilar(const float* noisy, std::uint32_t ij, const NlBayesSize& size, const NlBayesParams& params);

// The anchors of ref's group in candidate order; returns their count.
unsigned groupAnchors(const GroupRef& ref, std::uint32_t width, unsigned win, std::uint32_t* indices);

// The patches at indices as the columns of the noisy and the estimate group.
void gatherGroup(const float* noisy, const std::uint32_t* indices, unsigned m, const NlBayesSize& size, unsigned p,
                 float* noisyGroup, float* estimateGroup);

// Adds the estimates of a group to the sums and counts of rows [rowBegin,
// rowEnd) only, held by the band in a ring of ringRows rows: row y in row
// y % ringRows of each of its planes (ringRows rows each, one after another
// in sum, one plane in weight). Each sample receives the patches of one group
// in their order, so a band that sees the groups in scan order adds exactly
// as one pass over the whole tile would.
void aggregateRows(float* sum, float* weight, const float* estimate, const std::uint32_t* indices, unsigned m,
                   const NlBayesSize& size, unsigned p, std::uint32_t rowBegin, std::uint32_t rowEnd,
                   std::uint32_t ringRows);

}  // namespace vusk
