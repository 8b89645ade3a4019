// A walk over a PNG's chunk headers, made before the file reaches the decoder.
#pragma once

#include <cstddef>
#include <string>

namespace vusk {

// Whether a PNG has a chunk, image data aside, whose stated length runs past
// the end of the bytes that follow its header, before its end chunk. The PNG
// decoder believes the length field and allocates the whole chunk before it
// reads it, so such a file (which fails to decode anyway) could cost gigabytes
// for a few hundred bytes; image data is read piece by piece, and a file cut
// short inside it still decodes as far as it goes. False for anything that is
// not a PNG and for bytes that end inside a chunk header.
bool pngChunkRunsPastTheEnd(const void* data, std::size_t length);
bool pngChunkRunsPastTheEnd(const std::string& path);

// The reason a read gives for such a file.
inline constexpr char kPngChunkPastTheEnd[] = "damaged: a chunk runs past the end of the file";

}  // namespace vusk
