// The record behind a JpegThumbImage handle and what the parts of the codec
// (opening and decoding, scaling and pixel layouts, encoding) share.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

extern "C" {
#include <jpeglib.h>
}

#include "io/JpegErrorJump.h"
#include "io/JpegThumbnailCodec.h"

namespace vusk {

namespace jpegthumb {

constexpr std::size_t kCommentLimit = 8192;
constexpr unsigned kApp7Limit = 1024;
constexpr unsigned kApp1Limit = 65535;
constexpr unsigned kComLimit = 65535;

// A malloc'ed copy of text (null for null), and of n bytes with a zero after them.
char* duplicateText(const char* text);
char* duplicateBytes(const unsigned char* bytes, std::size_t n);
// a x b x c as a buffer size, or false when the product overflows 64 bits.
bool bufferBytes(std::uint64_t a, std::uint64_t b, std::uint64_t c, std::size_t& bytes);
// A frame header or region of more pixels than the library unpacks anywhere
// is hostile or damaged: a few hundred bytes can claim 65500 x 65500.
bool withinPixelLimit(std::uint64_t width, std::uint64_t height);

}  // namespace jpegthumb

struct JpegThumbImage {
    // Fatal libjpeg errors jump back into the codec operation that is
    // running; the message is printed first through libjpeg's own output.
    JpegErrorJump err;
    struct stat fileStatus;
    bool haveFileStatus;
    unsigned char* pixels;
    unsigned char** lines;
    bool scaled;
    bool error;
    int colorspace;

    char* inFile;
    const unsigned char* inData;
    std::size_t inSize;
    int inWidth;
    int inHeight;
    char* inComment;
    std::FILE* inHandle;
    J_COLOR_SPACE inJpegColorSpace;
    int inOrientation;
    int inExifByteOrder;  // kExifMotorolaByteOrder or kExifIntelByteOrder
    jpeg_decompress_struct dinfo;
    bool dinfoCreated;

    char* thumbUri;
    unsigned long long thumbMTime;
    int thumbWidth;
    int thumbHeight;
    char* thumbMimetype;

    char* outFile;
    unsigned char** outData;
    std::size_t* outSize;
    int outX;
    int outY;
    int outWidth;
    int outHeight;
    char* outComment;
    std::FILE* outHandle;
    jpeg_compress_struct cinfo;
    bool cinfoCreated;
    // libjpeg's own memory destination starts in firstChunk, the record's,
    // and leaves it alone when it takes a larger buffer of its own; encoded
    // names the one that holds the file once the encode has ended, and the
    // whole file then joins the caller's buffer.
    unsigned char* firstChunk;
    unsigned char* encoded;
    unsigned long encodedSize;
    int quality;
    bool thumbnailComments;

    // Decoding state: done once; the decoded buffer has decodedWidth x
    // decodedHeight pixels of `components` bytes (row stride decodedWidth).
    bool decodeAttempted;
    bool decoded;
    int decodedWidth;
    int decodedHeight;
    int components;
    J_COLOR_SPACE decodedColorSpace;
};

namespace jpegthumb {

// libjpeg's error manager of the record: its messages as jpegMessage puts
// them, a fatal error told and then jumped back from.
jpeg_error_mgr* recordErrors(JpegThumbImage* image);
// The header of the file or data opened; false when it is not a JPEG the codec takes.
bool readHeader(JpegThumbImage* image);
// 0 on success, 1 on a failure of the codec, 2 on a fatal libjpeg error.
int decode(JpegThumbImage* image, bool fullSize);
// The decoded picture brought to the output size, once.
bool scale(JpegThumbImage* image);
// Decodes and scales when that has not happened yet.
bool prepare(JpegThumbImage* image);

}  // namespace jpegthumb

}  // namespace vusk
