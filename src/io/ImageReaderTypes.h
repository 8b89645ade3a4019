// The vocabulary every reading path shares: the result of an open, its error
// codes, the bits of the open flag, and the identity of a file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/Export.h"
#include "core/Types.h"

namespace vusk {

class Image;

// Raw files above this size are read through LibRaw's large-file stream.
inline constexpr long long kRawBufferedStreamLimit = 262144000;

enum ImageReaderErrorCode : std::int32_t {
    OK = 0,
    READ_FAILED = 1,
    FILE_NOT_FOUND = 2,
    INVALID_SIZE = 3,
    UNKNOWN_ERROR = 4,
    CANCELLED = 5,
    // The file's content is a format the library does not decode, whatever
    // its name says.
    UNSUPPORTED_FORMAT = 6,
};

// Bits a caller combines; 0x1 and 0x20 are accepted and have no effect.
enum ImageReaderOpenFlag : std::uint32_t {
    NO_OPEN_FLAGS = 0,
    RAW_IMPORT_OPTION = 0x2,
    RAW_RENDER_OPTION_A = 0x4,
    FAST_RAW_OPENING = 0x10,
    DEVELOP = 0x40,
    REDUCE_CHROMATIC_ABERRATION = 0x80,
    DEVELOP_OPTION = 0x100,
    RAW_RENDER_OPTION_B = 0x200,
    THUMBNAIL_FIRST = 0x400,
    RAW_RENDER_OPTION_C = 0x1000,
};

constexpr ImageReaderOpenFlag operator|(ImageReaderOpenFlag a, ImageReaderOpenFlag b) {
    return static_cast<ImageReaderOpenFlag>(static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b));
}
constexpr ImageReaderOpenFlag operator&(ImageReaderOpenFlag a, ImageReaderOpenFlag b) {
    return static_cast<ImageReaderOpenFlag>(static_cast<std::uint32_t>(a) & static_cast<std::uint32_t>(b));
}
constexpr bool hasFlag(ImageReaderOpenFlag flags, ImageReaderOpenFlag bit) { return (flags & bit) != 0; }

struct VUSK_API ImageResult {
    std::shared_ptr<Image> image;  // null on failure
    ImageReaderErrorCode errorCode = UNKNOWN_ERROR;
    // The decoder's message when it found the file damaged and gave what it
    // could decode; empty when it said nothing of the kind.
    std::string decoderWarning = {};
    // Why the open failed, in words, from the reader that knows ("damaged:
    // ...", "too large (W × H)", "is a directory", "no such file"); empty
    // when the error code says all there is.
    std::string failureReason = {};
};

// The output size for a decoded image of width x height asked for at size:
// (0, 0) and (-1, -1) keep it; a -1 side follows the other by the aspect
// ratio (product first, truncating division). A side that does not fit an
// int comes back as 0, for the caller to refuse.
VUSK_API _Size<int> requestedImageSize(_Size<int> size, int width, int height);

// The path as given, "_" and the file's size in bytes; the size is -1 when
// the file cannot be opened.
VUSK_API std::string fileIdentifier(const std::string& path);

// The most bytes fileHash reads: well beyond any picture the readers take
// (2^28 pixels of four 32-bit samples are 4 GiB).
inline constexpr std::uint64_t kMaxHashedFileBytes = std::uint64_t{8} << 30;

// SHA3-256 of the whole file as 64 lower-case hexadecimal digits; an empty
// string, after a message on standard error, when the file cannot be read,
// is no regular file (a folder, a pipe, a device) or holds more than
// kMaxHashedFileBytes.
VUSK_API std::string fileHash(const std::string& path);

}  // namespace vusk
