// The library's counts of an object's dear work (core/WorkCounts.h), in the
// types the cases compare them with.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/WorkCounts.h"

namespace vusk::test {

// Colour-table fills of owner (part: which of its tables).
inline int tableFills(const void* owner, int part = 0) {
    return static_cast<int>(work_counts::count(Work::TableFill, owner, part));
}

// Background computations owner has started.
inline std::size_t computations(const void* owner) {
    return static_cast<std::size_t>(work_counts::count(Work::Computation, owner));
}

inline std::size_t planeComputations(const void* owner) {
    return static_cast<std::size_t>(work_counts::count(Work::PlaneComputation, owner));
}

inline std::size_t curveBuilds(const void* owner) {
    return static_cast<std::size_t>(work_counts::count(Work::CurveBuild, owner));
}

// Final smoothing passes of the denoise pyramid, in the whole process.
inline std::uint64_t finalPyramidSmoothings() { return work_counts::count(Work::FinalPyramidSmoothing); }

}  // namespace vusk::test
