// What the SHA3-256 of one message shares with the digest of large buffers:
// the digest's text form, and the same digest of several equal-length
// messages computed side by side in vector registers where the processor has
// them (a message per 64-bit element of a register).
#pragma once

#include <cstdint>
#include <string>

namespace vusk::keccak {

// The first bytes of the state (lane by lane, lowest byte first) as lower-case
// hexadecimal text, two digits a byte, high nibble first.
std::string digestHex(const std::uint64_t* lanes, int bytes);

inline constexpr int kSha3_256Rate = 136;
inline constexpr int kMaxWays = 8;

// Whether this processor runs sha3_256Ways (AVX-512).
bool waysAvailable();

// The SHA3-256 digests, as the first four state lanes, of count (1 to
// kMaxWays) messages of length bytes starting at first + i * stride. Only
// where waysAvailable().
void sha3_256Ways(const std::uint8_t* first, std::uint64_t stride, int count, std::uint64_t bytes,
                  std::uint64_t (*digests)[4]);

}  // namespace vusk::keccak
