// The profile data packer: a bit-level LZ77 coder with literals, repeat-byte
// runs and matches in a gamma-like code, and three modes of code widths.
// Packed camera profiles are unpacked on the way to opening a raw file;
// only the developer's database builder packs.
#pragma once

#include <cstdint>
#include <vector>

#include "core/ByteStream.h"

namespace vusk {

// Unpacks exactly destinationLength bytes. False, with the destination
// written no further than its length, when the stream ends early, asks for
// bytes before the start of the output or past its end, or names a literal
// the stream cannot give. Safe on several threads at once.
bool lzUnpack(const std::uint8_t* source, std::uint8_t* destination, std::uint32_t sourceLength,
              std::uint32_t destinationLength);
// The same into a vector that grows with the bytes the stream gives (at most
// destinationLength), for lengths read from a file: a length the stream does
// not back up takes no memory. On success it holds destinationLength bytes.
bool lzUnpack(const std::uint8_t* source, std::uint32_t sourceLength, std::uint32_t destinationLength,
              std::vector<std::uint8_t>& destination);

class LzPacker {
public:
    // Level 0 to 4: higher levels try more modes and longer match chains.
    explicit LzPacker(unsigned level);

    // Writes the packed stream (with no length in front) into output, whose
    // position is then its length; false for an input of 4 GiB or more.
    bool pack(const ByteStream& input, ByteStream& output);

    // Turns off the progress and statistics lines on the standard output.
    bool quiet = false;

private:
    unsigned level_;
};

}  // namespace vusk
