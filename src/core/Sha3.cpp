#include "core/Sha3.h"

#include <cstring>

namespace vusk {

namespace {

constexpr std::uint64_t kRoundConstants[24] = {
    0x0000000000000001ULL, 0x0000000000008082ULL, 0x800000000000808aULL, 0x8000000080008000ULL,
    0x000000000000808bULL, 0x0000000080000001ULL, 0x8000000080008081ULL, 0x8000000000008009ULL,
    0x000000000000008aULL, 0x0000000000000088ULL, 0x0000000080008009ULL, 0x000000008000000aULL,
    0x000000008000808bULL, 0x800000000000008bULL, 0x8000000000008089ULL, 0x8000000000008003ULL,
    0x8000000000008002ULL, 0x8000000000000080ULL, 0x000000000000800aULL, 0x800000008000000aULL,
    0x8000000080008081ULL, 0x8000000000008080ULL, 0x0000000080000001ULL, 0x8000000080008008ULL};

// Rotation offsets and lane permutation of the rho and pi steps, in the
// order the combined step visits the lanes.
constexpr int kRotation[24] = {1, 3, 6, 10, 15, 21, 28, 36, 45, 55, 2, 14, 27, 41, 56, 8, 25, 43, 62, 18, 39, 61, 20, 44};
constexpr int kPiLane[24] = {10, 7, 11, 17, 18, 3, 5, 16, 8, 21, 24, 4, 15, 23, 19, 13, 12, 2, 20, 14, 22, 9, 6, 1};

inline std::uint64_t rotl(std::uint64_t x, int n) { return (x << n) | (x >> (64 - n)); }

void keccakF1600(std::array<std::uint64_t, 25>& a) {
    for (std::uint64_t rc : kRoundConstants) {
        std::uint64_t c[5];
        for (int x = 0; x < 5; ++x) c[x] = a[x] ^ a[x + 5] ^ a[x + 10] ^ a[x + 15] ^ a[x + 20];
        for (int x = 0; x < 5; ++x) {
            const std::uint64_t d = c[(x + 4) % 5] ^ rotl(c[(x + 1) % 5], 1);
            for (int y = 0; y < 25; y += 5) a[y + x] ^= d;
        }
        std::uint64_t carry = a[1];
        for (int i = 0; i < 24; ++i) {
            const int j = kPiLane[i];
            const std::uint64_t t = a[j];
            a[j] = rotl(carry, kRotation[i]);
            carry = t;
        }
        for (int y = 0; y < 25; y += 5) {
            std::uint64_t row[5];
            for (int x = 0; x < 5; ++x) row[x] = a[y + x];
            for (int x = 0; x < 5; ++x) a[y + x] = row[x] ^ (~row[(x + 1) % 5] & row[(x + 2) % 5]);
        }
        a[0] ^= rc;
    }
}

}  // namespace

Sha3::Sha3(std::int32_t bits) : blockSize_(200 - 2 * (static_cast<std::uint64_t>(bits) / 8)), bits_(bits) { reset(); }

void Sha3::reset() {
    state_.fill(0);
    buffer_.fill(0);
    bufferSize_ = 0;
}

void Sha3::processBlock(const std::uint8_t* block) {
    for (std::uint64_t i = 0; i < blockSize_ / 8; ++i) {
        std::uint64_t lane = 0;
        for (int b = 7; b >= 0; --b) lane = (lane << 8) | block[i * 8 + static_cast<std::uint64_t>(b)];
        state_[i] ^= lane;
    }
    keccakF1600(state_);
}

void Sha3::add(const void* data, std::uint64_t numBytes) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    if (bufferSize_ > 0) {
        const std::uint64_t take = std::min(numBytes, blockSize_ - bufferSize_);
        std::memcpy(buffer_.data() + bufferSize_, p, take);
        bufferSize_ += take;
        p += take;
        numBytes -= take;
        if (bufferSize_ < blockSize_) return;
        processBlock(buffer_.data());
        bufferSize_ = 0;
    }
    while (numBytes >= blockSize_) {
        processBlock(p);
        p += blockSize_;
        numBytes -= blockSize_;
    }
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
    block[blockSize_ - 1] ^= 0x80;
    auto saved = state_;
    processBlock(block);
    static const char* const hex = "0123456789abcdef";
    std::string out;
    const int bytes = bits_ / 8;
    out.reserve(static_cast<std::size_t>(bytes) * 2);
    for (int i = 0; i < bytes; ++i) {
        const std::uint8_t byte = static_cast<std::uint8_t>(state_[static_cast<std::size_t>(i / 8)] >> (8 * (i % 8)));
        out += hex[byte >> 4];
        out += hex[byte & 15];
    }
    // Keep the absorbed state, so getHash can be asked again for the same digest.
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
