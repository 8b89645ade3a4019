// The digest of a large buffer, such as an image's pixels, computed on all
// cores: the cache key of results computed from those pixels.
//
// The buffer is cut into bands of kDigestBandBytes (the last one may be
// shorter; an empty buffer is one empty band). The SHA3-256 digest of every
// band is computed in parallel, and the bands' digests, as text and in order,
// are absorbed into the caller's hasher, which may absorb more (the values a
// result depends on) before it finishes. The band size is fixed, so the digest
// does not depend on the number of threads; it is not the SHA3-256 of the
// buffer's bytes.
#pragma once

#include <cstdint>

#include "core/Sha3.h"

namespace vusk {

inline constexpr std::uint64_t kDigestBandBytes = std::uint64_t{1} << 18;

void addBandDigests(Sha3& sha, const void* data, std::uint64_t numBytes);

}  // namespace vusk
