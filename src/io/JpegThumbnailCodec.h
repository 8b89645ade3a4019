// A small codec for fast JPEG thumbnails: it reads only the header on
// opening, lets libjpeg's DCT scaling do most of the reduction while decoding
// and finishes the last factor below 2 with a triangle filter. It hands out
// 8-bit pixels in several layouts and writes the scaled image back out as a
// JPEG that carries "Thumb::" comments and the EXIF orientation.
//
// A record is used by one thread at a time; separate records share nothing.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vusk {

struct JpegThumbImage;

// Pixel layout of decoding and of jpegThumbPixelsGet.
enum JpegThumbColorspace : int {
    GRAY8 = 0,   // one byte
    YCBCR8 = 1,  // Y, Cb, Cr
    RGB8 = 2,    // R, G, B
    BGR8 = 3,    // B, G, R
    RGBA8 = 4,   // R, G, B, 255
    ABGR8 = 5,   // 255, B, G, R
    ARGB32 = 6,  // one native 32-bit word 0xFF000000 + R * 65536 + G * 256 + B
    CMYK = 7,    // C, M, Y, K as libjpeg delivers them
};

// The thumbnail description read from a JPEG's APP7 "Thumb::" comments.
// The texts belong to the record and live until jpegThumbClose.
struct JpegThumbInfo {
    const char* uri = nullptr;
    unsigned long long mtime = 0;
    int width = 0;
    int height = 0;
    const char* mimetype = nullptr;
};

// Openers read the header; null when the file or data cannot be opened or
// the header is not a JPEG of at least 1 x 1 pixels and at most
// kMaxPackedPixels (core/ImageCompressor.h) pixels.
JpegThumbImage* jpegThumbOpenFile(const char* name);
JpegThumbImage* jpegThumbOpenFileW(const wchar_t* name);
// The data must outlive the record. A truncated stream reads as if it ended
// with an end-of-image marker (libjpeg prints its premature-end warning).
JpegThumbImage* jpegThumbOpenMemory(const void* data, std::size_t size);

void jpegThumbSizeGet(JpegThumbImage* image, int* width, int* height);
// Size of the pixels libjpeg produced by DCT scaling, before resampling;
// (0, 0) until decoded.
void jpegThumbDecodedSizeGet(JpegThumbImage* image, int* width, int* height);
// Both ignored once decoded; sizes are clamped to [1, the JPEG's size].
void jpegThumbDecodeSizeSet(JpegThumbImage* image, int width, int height);
void jpegThumbDecodeBoundsSet(JpegThumbImage* image, int x, int y, int width, int height);
void jpegThumbColorspaceGet(JpegThumbImage* image, int* code);
void jpegThumbDecodeColorspaceSet(JpegThumbImage* image, int code);
// The EXIF orientation of the input, 0 when it states none.
int jpegThumbOrientationGet(JpegThumbImage* image);

// New buffers of width x height pixels, released with jpegThumbPixelsFree.
// Only the part of the region inside the output image is copied, at its own
// place in the region; the rest is zero. Null when the region misses the
// image or holds more than kMaxPackedPixels pixels, the image does not
// decode, or (for the RGB form) the layout is not GRAY8, RGB8 or CMYK.
unsigned char* jpegThumbPixelsGet(JpegThumbImage* image, int x, int y, int width, int height);
unsigned char* jpegThumbPixelsGetAsRGB8(JpegThumbImage* image, int x, int y, int width, int height);
void jpegThumbPixelsFree(void* buffer);

const char* jpegThumbCommentGet(JpegThumbImage* image);
void jpegThumbCommentSet(JpegThumbImage* image, const char* text);
void jpegThumbThumbnailCommentsGet(JpegThumbImage* image, JpegThumbInfo* info);
void jpegThumbThumbnailCommentsEnable(JpegThumbImage* image, bool on);
void jpegThumbQualitySet(JpegThumbImage* image, int quality);
int jpegThumbQualityGet(JpegThumbImage* image);
void jpegThumbFileOutputSet(JpegThumbImage* image, const char* name);
// The encoder stores a malloc'ed buffer in *data (grown with realloc from
// what *data holds) and its length in *size; the caller frees it with free().
void jpegThumbMemoryOutputSet(JpegThumbImage* image, unsigned char** data, std::size_t* size);

enum JpegThumbEncodeResult : int {
    JPEG_THUMB_ENCODE_OK = 0,
    JPEG_THUMB_SCALE_FAILED = 1,
    JPEG_THUMB_WRITE_FAILED = 2,
    JPEG_THUMB_DECODE_FAILED = 3,
    JPEG_THUMB_DECODE_FATAL = 4,
};

// Decodes, scales to the decode size and writes the output.
int jpegThumbEncode(JpegThumbImage* image);
// Writes the bounds region of the full-size image without resampling;
// 0 on success, 1 otherwise.
int jpegThumbTrim(JpegThumbImage* image);
void jpegThumbClose(JpegThumbImage* image);

}  // namespace vusk
