// The thumbnail codec's EXIF calls (the orientation it reads from a JPEG's
// APP1 block and writes into a thumbnail's) behind a small interface: libexif
// is loaded from a module of its own (libvusk_exif.so, beside the library)
// when a thumbnail's EXIF block is first read or written, so a run that
// makes no thumbnail does not pay for loading it.
#pragma once

namespace vusk {

// The block's byte orders, as libexif numbers them.
inline constexpr int kExifMotorolaByteOrder = 0;
inline constexpr int kExifIntelByteOrder = 1;

struct ThumbnailExifCalls {
    // The byte order and the orientation of the EXIF block data (size
    // bytes); false, both left alone, for data that is not EXIF. The
    // orientation is left alone when the block has none.
    bool (*readOrientation)(const unsigned char* data, unsigned size, int* byteOrder, int* orientation);
    // A new EXIF block (from malloc, free it with std::free) in the byte
    // order, carrying the orientation unless it is 0; null when it cannot be
    // made. Its size goes to *size.
    unsigned char* (*orientationBlock)(int byteOrder, int orientation, unsigned* size);
};

// The module's entry: the process-wide table.
using ThumbnailExifEntry = const ThumbnailExifCalls* (*)();
inline constexpr const char* kThumbnailExifModule = "libvusk_exif.so";
inline constexpr const char* kThumbnailExifEntry = "vuskThumbnailExifCalls";

// The module's calls, loaded on the first call; null when the module cannot
// be loaded (the reason then goes to the log file, once).
const ThumbnailExifCalls* thumbnailExif();

}  // namespace vusk
