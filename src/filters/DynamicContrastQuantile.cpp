// The exact k-th largest of a range of floats, by two counting passes over
// the halves of order-preserving keys, on all cores: the quantile the
// equalisation's output is rescaled by.
#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>
#include <vector>

#include "filters/DynamicContrastEngine.h"

namespace vusk {

namespace {

// Floats as unsigned keys in the same order: the sign bit flipped for
// positive values, every bit for negative ones. -0 is keyed as +0, since the
// two compare equal.
std::uint32_t orderKey(float v) {
    std::uint32_t bits = std::bit_cast<std::uint32_t>(v);
    if (bits == 0x80000000u) bits = 0;
    return (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
}

float keyValue(std::uint32_t key) { return std::bit_cast<float>((key & 0x80000000u) != 0 ? key & 0x7fffffffu : ~key); }

constexpr int kSelectBits = 16;
constexpr std::size_t kSelectBuckets = std::size_t{1} << kSelectBits;
constexpr std::int64_t kSelectGrain = 1 << 16;

// How many values of [first, last) fall into each bucket of the key's high
// half, or, with high given, into each bucket of the low half among the keys
// whose high half is high. NaN is not counted.
std::vector<std::uint64_t> keyHistogram(const float* first, const float* last, std::optional<std::uint32_t> high) {
    // Two interleaved tables per thread: runs of values in one bucket would
    // otherwise wait on each other's increments.
    tbb::enumerable_thread_specific<std::vector<std::uint64_t>> local{std::vector<std::uint64_t>(2 * kSelectBuckets)};
    const std::uint32_t wanted = high.value_or(0);
    const bool whole = !high;
    tbb::parallel_for(tbb::blocked_range<const float*>(first, last, kSelectGrain),
                      [&](const tbb::blocked_range<const float*>& r) {
                          std::uint64_t* h = local.local().data();
                          const auto count = [&](float v, std::uint64_t* table) {
                              if (std::isnan(v)) return;
                              const std::uint32_t key = orderKey(v);
                              if (whole)
                                  ++table[key >> kSelectBits];
                              else if (key >> kSelectBits == wanted)
                                  ++table[key & (kSelectBuckets - 1)];
                          };
                          const float* p = r.begin();
                          for (; p + 1 < r.end(); p += 2) {
                              count(p[0], h);
                              count(p[1], h + kSelectBuckets);
                          }
                          if (p != r.end()) count(*p, h);
                      });
    std::vector<std::uint64_t> total(kSelectBuckets);
    for (const std::vector<std::uint64_t>& h : local)
        for (std::size_t i = 0; i < kSelectBuckets; ++i) total[i] += h[i] + h[i + kSelectBuckets];
    return total;
}

// The bucket that holds the k-th largest counted value (1 <= k <= the count),
// with k turned into the rank inside that bucket.
std::uint32_t bucketOfRank(const std::vector<std::uint64_t>& histogram, std::uint64_t& k) {
    for (std::size_t i = kSelectBuckets; i-- > 0;) {
        if (histogram[i] >= k) return static_cast<std::uint32_t>(i);
        k -= histogram[i];
    }
    return 0;
}

}  // namespace

float kthLargest(const float* first, const float* last, int k) {
    // Two counting passes over the keys' halves find the value exactly, on all
    // cores, without moving or copying the values.
    const std::vector<std::uint64_t> highCounts = keyHistogram(first, last, std::nullopt);
    std::uint64_t counted = 0;
    for (std::uint64_t c : highCounts) counted += c;
    if (counted == 0) return 0.0f;
    std::uint64_t rank = std::min<std::uint64_t>(static_cast<std::uint64_t>(std::max(k, 1)), counted);
    const std::uint32_t high = bucketOfRank(highCounts, rank);
    const std::uint32_t low = bucketOfRank(keyHistogram(first, last, high), rank);
    return keyValue(high << kSelectBits | low);
}

}  // namespace vusk
