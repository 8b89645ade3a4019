// One-time start of the image codec library.
#pragma once

#include <boost/property_tree/ptree_fwd.hpp>

#include <cstdint>
#include <string>

#include "core/Export.h"

namespace vusk {

// The path the codec library is started with: "ImageMagick_path" of the tree,
// or, without that key, the full path of the running executable (empty when
// it cannot be read).
VUSK_API std::string imageMagickStartPath(const boost::property_tree::ptree& tree);

// The largest picture the codec library may hold, in pixels: the library's
// pixel limit (that of packed images), so a header that claims more is
// refused before its pixels are allocated.
constexpr std::uint64_t kMaxDecodedPixels = std::uint64_t(1) << 28;
// The longest side it may hold (a wide panorama still fits).
constexpr std::uint64_t kMaxDecodedSide = std::uint64_t(1) << 18;
// Its memory account: a pixel costs the cache four 16-bit samples, and two
// pictures of the largest size (an export beside its source) fit.
constexpr std::uint64_t kCodecCachePixelBytes = 4 * sizeof(std::uint16_t);
constexpr std::uint64_t kMaxCodecMemory = 2 * kMaxDecodedPixels * kCodecCachePixelBytes;

// Starts the codec library once per process with imageMagickStartPath of the
// settings tree and its resource limits (kMaxDecodedPixels, kMaxDecodedSide,
// and room for two pictures of that size); with "verbose_level" above 0 it writes
// "Magick initialized! Path: <path>" on standard output. Every decoding and
// writing path calls it first; later calls return at once. The codec library
// is a module loaded here: when it cannot be loaded the log file says why and
// the callers fail as for a file they cannot read or write. Returns its
// argument unchanged.
VUSK_API int initImageMagick(int unused = 0);

}  // namespace vusk
