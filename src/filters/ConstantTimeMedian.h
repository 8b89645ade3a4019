// Median filter for 8-bit images of one to four interleaved channels whose
// cost per pixel does not depend on the radius: column histograms slide down
// the image, the kernel histogram slides across it, and a fine histogram
// segment is brought up to date only when the median falls into it.
//
// Near the edges the window repeats the first and last rows and columns.
// The image is cut into vertical stripes so that the column histograms of one
// stripe fit the memory budget; the result does not depend on the budget.
// Source and destination are distinct buffers; steps are in bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vusk {

// Bytes of one column histogram: 16 coarse and 256 fine 16-bit counters.
inline constexpr std::size_t kMedianColumnHistogramBytes = 544;
// The budget every caller of the library passes.
inline constexpr std::size_t kMedianDefaultMemoryBudget = 0x80000;

// cn in 1 ... 4 and r in 0 ... 127 (a window of (2r + 1)^2 samples must fit
// the 16-bit counters); other values, and a width or height below 1, leave the
// destination untouched.
void constantTimeMedianFilter(const std::uint8_t* src, std::uint8_t* dst, int width, int height, std::size_t srcStep,
                              std::size_t dstStep, int r, int cn, std::size_t memoryBudget);

// One vertical stripe of n columns; padLeft and padRight say whether the
// stripe touches the image's left or right edge (there the window repeats
// the edge column; elsewhere the stripe's outer r columns only feed the window).
void constantTimeMedianFilterStripe(const std::uint8_t* src, std::uint8_t* dst, int n, int height, std::size_t srcStep,
                                    std::size_t dstStep, int r, int cn, bool padLeft, bool padRight);

// One packed plane with the default budget.
void medianFilterPlane(std::uint8_t* dst, const std::uint8_t* src, int width, int height, int r);

}  // namespace vusk
