/*
 * Absorbs a message into a 25-lane Keccak state and reads the digest off its first lanes. add tops
 * up a partly filled buffer, absorbs what whole blocks it can and keeps the tail; getHash pads
 * that tail and permutes once more. Between calls bufferSize_ stays below blockSize_, so the
 * padding finds room. The object holds no lock, so threads sharing one must take turns.
 */
#include "core/Sha3.h"

#include <bit>
#include <cstring>

#include "core/KeccakPermutation.h"
#include "core/Sha3Lanes.h"

namespace vusk {

namespace {

static_assert(std::endian::native == std::endian::little, "lanes are read from the message as little-endian words");

struct ScalarLanes {
    using Lane = std::uint64_t;
    template <int N>
    static Lane rol(Lane x) {
        return std::rotl(x, N);
    }
    static Lane chi(Lane a, Lane b, Lane c) { return a ^ (~b & c); }
    static Lane broadcast(std::uint64_t c) { return c; }
};

inline std::uint64_t loadLane(const std::uint8_t* p) {
    std::uint64_t lane;
    std::memcpy(&lane, p, 8);
    return lane;
}

}  // namespace

std::string keccak::digestHex(const std::uint64_t* lanes, int bytes) {
    static const char* const hex = "0123456789abcdef";
    std::string out(static_cast<std::size_t>(bytes) * 2, '0');
    for (int i = 0; i < bytes; ++i) {
        // Byte 9, for example, is lane 1 shifted right by 8.
        const auto byte = static_cast<std::uint8_t>(lanes[i / 8] >> (8 * (i % 8)));
        out[static_cast<std::size_t>(2 * i)] = hex[byte >> 4];
        out[static_cast<std::size_t>(2 * i + 1)] = hex[byte & 15];
    }
    return out;
}

// Twice the digest's length is held back from each block: 256 bits leave 200 - 2 * 32 = 136 bytes.
Sha3::Sha3(std::int32_t bits) : blockSize_(200 - 2 * (static_cast<std::uint64_t>(bits) / 8)), bits_(bits) { reset(); }

void Sha3::reset() {
    state_.fill(0);
    buffer_.fill(0);
    bufferSize_ = 0;
}

void Sha3::absorbBlocks(const std::uint8_t* p, std::uint64_t blocks) {
    std::uint64_t(&s)[25] = *reinterpret_cast<std::uint64_t(*)[25]>(state_.data());
    const std::uint64_t lanes = blockSize_ / 8, rest = blockSize_ % 8;
    for (; blocks > 0; --blocks, p += blockSize_) {
        for (std::uint64_t i = 0; i < lanes; ++i) s[i] ^= loadLane(p + 8 * i);
        // A block size that is no multiple of 8 ends in part of a lane; 136 is 17 whole lanes and
        // skips this.
        for (std::uint64_t b = 0; b < rest; ++b) s[lanes] ^= std::uint64_t{p[8 * lanes + b]} << (8 * b);
        keccak::permute<ScalarLanes>(s);
    }
}

void Sha3::add(const void* data, std::uint64_t numBytes) {
    if (numBytes == 0) return;
    const auto* p = static_cast<const std::uint8_t*>(data);
    if (bufferSize_ > 0) {
        // With 136-byte blocks and 100 bytes waiting, adding 50 takes 36, absorbs the block and
        // leaves 14 for the code below.
        const std::uint64_t take = std::min(numBytes, blockSize_ - bufferSize_);
        std::memcpy(buffer_.data() + bufferSize_, p, take);
        bufferSize_ += take;
        p += take;
        numBytes -= take;
        if (bufferSize_ < blockSize_) return;
        absorbBlocks(buffer_.data(), 1);
        bufferSize_ = 0;
    }
    // Whole blocks are read straight from the caller's bytes.
    const std::uint64_t blocks = numBytes / blockSize_;
    absorbBlocks(p, blocks);
    p += blocks * blockSize_;
    numBytes -= blocks * blockSize_;
    if (numBytes > 0) {
        std::memcpy(buffer_.data(), p, numBytes);
        bufferSize_ = numBytes;
    }
}

std::string Sha3::getHash() {
    // SHA-3 domain padding: 0x06 after the message, 0x80 in the block's last byte.
    std::uint8_t block[200] = {};
    std::memcpy(block, buffer_.data(), bufferSize_);
    block[bufferSize_] ^= 0x06;
    // With blockSize_ - 1 bytes waiting, both marks fall in one byte and xor to 0x86; assigning
    // would lose the first.
    block[blockSize_ - 1] ^= 0x80;
    // Keep the absorbed state, so getHash can be asked again for the same digest.
    const auto saved = state_;
    absorbBlocks(block, 1);
    std::string out = keccak::digestHex(state_.data(), bits_ / 8);
    // The buffer was not touched either, so add can still extend the message.
    state_ = saved;
    return out;
}

std::string Sha3::hash(const void* data, std::uint64_t numBytes) {
    reset();
    add(data, numBytes);
    return getHash();
}

std::string Sha3::hash(const std::string& text) { return hash(text.data(), text.size()); }

}  // namespace vusk
