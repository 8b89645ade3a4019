// SHA3-256 digests as lower-case hexadecimal text: the cache keys of effects'
// intermediate results and the content keys of files.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace vusk {

class Sha3 {
public:
    explicit Sha3(std::int32_t bits = 256);

    // Absorbs bytes; the digest does not depend on how a message is split.
    void add(const void* data, std::uint64_t numBytes);
    // Pads and finishes the message; the object is not reset afterwards.
    std::string getHash();
    // Clears, absorbs the bytes and returns the digest.
    std::string hash(const void* data, std::uint64_t numBytes);
    std::string hash(const std::string& text);

private:
    void reset();
    // Absorbs whole blocks of blockSize_ bytes and permutes after each.
    void absorbBlocks(const std::uint8_t* p, std::uint64_t blocks);

    std::array<std::uint64_t, 25> state_{};
    std::uint64_t blockSize_;
    std::uint64_t bufferSize_ = 0;
    std::array<std::uint8_t, 200> buffer_{};
    std::int32_t bits_;
};

}  // namespace vusk
