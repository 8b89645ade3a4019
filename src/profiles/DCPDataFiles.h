// Helpers of the camera-profile files beside DCPData::loadProfile and
// DCPData::saveProfile.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/ByteStream.h"

namespace vusk {

// The chunk file inside a packed profile file (a u32 length, then the packed
// bytes); false for a file shorter than 4 bytes, a length above 64 MiB or a
// stream that does not unpack to that length.
bool unpackProfileFile(const ByteStream& packed, std::vector<std::uint8_t>& out);

// The name of the packed file of a chunk file: the decimal name hash of the
// canonical file name without folder and extension, then ".fpycp".
std::string packedProfileFileName(const std::string& chunkFilePath);

}  // namespace vusk
