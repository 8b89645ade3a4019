/*
 * Turns a text of any length into 64 bits by carrying three state words through one compression
 * per 64-byte block. A compression reads the block as eight words, runs three passes of eight
 * rounds with the words remixed in between, and mixes the old state back in. The helpers change
 * the state in place, so the order in which a, b and c are passed is part of the result.
 */
#include "profiles/NameHash.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace vusk {

namespace {

// t1..t4 of Tiger, 256 words each, one after the other.
constexpr std::uint64_t kSboxes[4 * 256] = {
#include "profiles/TigerSboxes.inc"
};

const std::uint64_t* const t1 = kSboxes;
const std::uint64_t* const t2 = kSboxes + 256;
const std::uint64_t* const t3 = kSboxes + 512;
const std::uint64_t* const t4 = kSboxes + 768;

inline unsigned byteOf(std::uint64_t word, int index) { return static_cast<unsigned>((word >> (8 * index)) & 0xFF); }

// Sums, differences and products wrap modulo 2^64. The even bytes of c pick the table entries that
// change a, its odd bytes those that change b.
inline void round(std::uint64_t& a, std::uint64_t& b, std::uint64_t& c, std::uint64_t x, std::uint64_t mul) {
    c ^= x;
    a -= t1[byteOf(c, 0)] ^ t2[byteOf(c, 2)] ^ t3[byteOf(c, 4)] ^ t4[byteOf(c, 6)];
    b += t4[byteOf(c, 1)] ^ t3[byteOf(c, 3)] ^ t2[byteOf(c, 5)] ^ t1[byteOf(c, 7)];
    b *= mul;
}

void pass(std::uint64_t& a, std::uint64_t& b, std::uint64_t& c, const std::array<std::uint64_t, 8>& x,
          std::uint64_t mul) {
    round(a, b, c, x[0], mul);
    round(b, c, a, x[1], mul);
    round(c, a, b, x[2], mul);
    round(a, b, c, x[3], mul);
    round(b, c, a, x[4], mul);
    round(c, a, b, x[5], mul);
    round(a, b, c, x[6], mul);
    round(b, c, a, x[7], mul);
}

// Statements read words changed above them, so their order is fixed.
void keySchedule(std::array<std::uint64_t, 8>& x) {
    x[0] -= x[7] ^ 0xA5A5A5A5A5A5A5A5ull;
    x[1] ^= x[0];
    x[2] += x[1];
    x[3] -= x[2] ^ (~x[1] << 19);
    x[4] ^= x[3];
    x[5] += x[4];
    x[6] -= x[5] ^ (~x[4] >> 23);
    x[7] ^= x[6];
    x[0] += x[7];
    x[1] -= x[0] ^ (~x[7] << 19);
    x[2] ^= x[1];
    x[3] += x[2];
    x[4] -= x[3] ^ (~x[2] >> 23);
    x[5] ^= x[4];
    x[6] += x[5];
    x[7] -= x[6] ^ 0x0123456789ABCDEFull;
}

void compress(std::uint64_t& a, std::uint64_t& b, std::uint64_t& c, const unsigned char* block) {
    std::array<std::uint64_t, 8> x;
    for (int i = 0; i < 8; ++i) {
        std::uint64_t word = 0;
        // Puts the block's first byte lowest whatever the host's byte order, so the hash doesn't
        // depend on the platform.
        for (int k = 7; k >= 0; --k) word = (word << 8) | block[8 * i + k];
        x[i] = word;
    }
    const std::uint64_t aa = a, bb = b, cc = c;
    pass(a, b, c, x, 5);
    keySchedule(x);
    pass(c, a, b, x, 7);
    keySchedule(x);
    pass(b, c, a, x, 9);
    a ^= aa;
    b -= bb;
    c += cc;
}

}  // namespace

// Each call keeps its own state, so no lock is needed and the answer depends
// on the text alone.
std::uint64_t nameHash(const std::string& text) {
    std::uint64_t a = 0x0123456789ABCDEFull;
    std::uint64_t b = 0xFEDCBA9876543210ull;
    std::uint64_t c = 0xF096A5B4C3B2E187ull;
    for (std::size_t start = 0; start < text.size(); start += 64) {
        unsigned char block[64] = {};
        // A text of 70 bytes gives a second block of 6 bytes and 58 zeros.
        std::memcpy(block, text.data() + start, std::min<std::size_t>(64, text.size() - start));
        compress(a, b, c, block);
    }
    return a;
}

}  // namespace vusk
