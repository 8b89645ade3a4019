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

inline constexpr int kMaxWays = 8;

// How many messages sha3_256Ways hashes side by side on this processor: 8
// with AVX-512, 4 with AVX2, 1 without either (then it is not to be called).
int waysAvailable();

// The SHA3-256 digests, as the first four state lanes, of count (1 to
// waysAvailable()) messages of length bytes starting at first + i * stride.
void sha3_256Ways(const std::uint8_t* first, std::uint64_t stride, int count, std::uint64_t bytes,
                  std::uint64_t (*digests)[4]);

// The kernels behind it, one per instruction set; each only where the
// processor has that set.
void sha3_256Ways8(const std::uint8_t* first, std::uint64_t stride, int count, std::uint64_t bytes,
                   std::uint64_t (*digests)[4]);
void sha3_256Ways4(const std::uint8_t* first, std::uint64_t stride, int count, std::uint64_t bytes,
                   std::uint64_t (*digests)[4]);

}  // namespace vusk::keccak
