/*
 * Hashes the fixed-size bands of a buffer in parallel tasks, several bands per task where the
 * processor allows, then feeds the digests to the caller's hasher one by one in buffer order. Each
 * task fills only its own slots, so no lock is needed and scheduling cannot change the result.
 */
#include "core/BufferDigest.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/Sha3Lanes.h"

namespace vusk {

void addBandDigests(Sha3& sha, const void* data, std::uint64_t numBytes) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    const std::uint64_t full = numBytes / kDigestBandBytes;
    const std::uint64_t tail = numBytes % kDigestBandBytes;
    // One more slot holds the tail, or the single band of an empty buffer: 600,000 bytes give 2
    // full bands and a 75,712-byte tail, so 3 digests.
    std::vector<std::string> digests(static_cast<std::size_t>(full + (tail > 0 || full == 0 ? 1 : 0)));

    // A task digests as many bands side by side as the processor can.
    const std::uint64_t perTask = static_cast<std::uint64_t>(keccak::waysAvailable());
    const std::uint64_t tasks = (full + perTask - 1) / perTask;
    tbb::parallel_for(tbb::blocked_range<std::uint64_t>(0, tasks, 1), [&](const tbb::blocked_range<std::uint64_t>& r) {
        for (std::uint64_t t = r.begin(); t != r.end(); ++t) {
            const std::uint64_t band = t * perTask;
            const std::uint8_t* first = p + band * kDigestBandBytes;
            if (perTask == 1) {
                digests[band] = Sha3(256).hash(first, kDigestBandBytes);
                continue;
            }
            // The last task may be short: 10 full bands at 4 per task give counts of 4, 4 and 2.
            const int count = static_cast<int>(std::min<std::uint64_t>(perTask, full - band));
            std::uint64_t lanes[keccak::kMaxWays][4];
            keccak::sha3_256Ways(first, kDigestBandBytes, count, kDigestBandBytes, lanes);
            for (int i = 0; i < count; ++i)
                digests[band + static_cast<std::uint64_t>(i)] = keccak::digestHex(lanes[i], 32);
        }
    });
    if (digests.size() > full) digests.back() = Sha3(256).hash(p + full * kDigestBandBytes, tail);

    for (const std::string& d : digests) sha.add(d.data(), d.size());
}

}  // namespace vusk
