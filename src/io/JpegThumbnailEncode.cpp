// The JPEG thumbnail codec's writing: the scaled picture, or a region of the
// whole one, encoded to a file or to memory with the markers a thumbnail
// carries.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <jerror.h>
}

#include "io/JpegThumbnailRecord.h"
#include "io/ThumbnailExif.h"

namespace vusk {

using namespace jpegthumb;

namespace {

// The first buffer of an encode to memory: most thumbnails fit in it.
constexpr std::size_t kFirstOutputChunk = 65536;

// The encoded file appended to the caller's buffer; false when there is no
// memory for it.
bool appendToCaller(JpegThumbImage* image) {
    // The encoded bytes go after the *outSize bytes the caller already has: 100 there and 900
    // encoded make 1000.
    const std::size_t count = image->encodedSize;
    if (count == 0) return true;
    // realloc needs *outData to be null or a malloc'ed block. When it fails the old block stays
    // valid, and because the result goes into a local first, the caller's pointer and size are
    // unchanged.
    auto* grown = static_cast<unsigned char*>(std::realloc(*image->outData, *image->outSize + count));
    if (grown == nullptr) return false;
    std::memcpy(grown + *image->outSize, image->encoded, count);
    *image->outData = grown;
    *image->outSize += count;
    return true;
}

// ---- writing

// Without the EXIF module the thumbnail carries no EXIF block.
void writeExifMarker(JpegThumbImage* image) {
    const ThumbnailExifCalls* exif = thumbnailExif();
    if (!exif) return;
    unsigned int length = 0;
    unsigned char* block = exif->orientationBlock(image->inExifByteOrder, image->inOrientation, &length);
    // A marker's two-byte length counts itself, so 65535 - 2 = 65533 bytes of data is the most one
    // can hold; a larger block is left out, not cut.
    if (block != nullptr && length > 0 && length <= 65533)
        jpeg_write_marker(&image->cinfo, JPEG_APP0 + 1, block, length);
    std::free(block);
}

void writeTextMarker(JpegThumbImage* image, int marker, const char* format, ...) __attribute__((format(printf, 3, 4)));
void writeTextMarker(JpegThumbImage* image, int marker, const char* format, ...) {
    char text[kCommentLimit];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n < 0) return;
    // vsnprintf returns the length the whole text would have had, so 9000 is brought down to the
    // 8191 bytes really in the buffer. The terminating zero is not written.
    unsigned length = static_cast<unsigned>(std::min<std::size_t>(static_cast<std::size_t>(n), sizeof text - 1));
    jpeg_write_marker(&image->cinfo, marker, reinterpret_cast<const JOCTET*>(text), length);
}

// The markers after the frame header: the EXIF orientation, the comment set,
// and the thumbnail's own comments when asked for.
void writeMarkers(JpegThumbImage* image) {
    jpeg_compress_struct& c = image->cinfo;
    writeExifMarker(image);
    // A comment over 65533 bytes is cut to that length.
    if (image->outComment != nullptr && image->outComment[0] != '\0')
        jpeg_write_marker(&c, JPEG_COM, reinterpret_cast<const JOCTET*>(image->outComment),
                          static_cast<unsigned>(std::min<std::size_t>(std::strlen(image->outComment), kComLimit - 2)));
    if (image->thumbnailComments) {
        // The address and time entries need a file name; the size and type entries below are
        // written without one.
        if (image->inFile != nullptr) {
            writeTextMarker(image, JPEG_APP0 + 7, "Thumb::URI\nfile://%s", image->inFile);
            unsigned long long mtime =
                image->haveFileStatus ? static_cast<unsigned long long>(image->fileStatus.st_mtime) : 0ull;
            writeTextMarker(image, JPEG_APP0 + 7, "Thumb::MTime\n%llu", mtime);
        }
        writeTextMarker(image, JPEG_APP0 + 7, "Thumb::Image::Width\n%i", image->inWidth);
        writeTextMarker(image, JPEG_APP0 + 7, "Thumb::Image::Height\n%i", image->inHeight);
        writeTextMarker(image, JPEG_APP0 + 7, "Thumb::Mimetype\nimage/jpeg");
    }
}

// Rows of `width` x `height` pixels of the decoded layout. Returns `error`.
bool writeOutput(JpegThumbImage* image, unsigned char** rows, int width, int height) {
    // The end of this function sets outHandle back to null, so one that is still set is refused
    // here and not overwritten.
    if (width < 1 || height < 1 || image->outHandle != nullptr) {
        image->error = true;
        return true;
    }
    if (image->outFile != nullptr) {
        image->outHandle = std::fopen(image->outFile, "wb");
        if (image->outHandle == nullptr) {
            image->error = true;
            return true;
        }
    } else if (image->outData == nullptr || image->outSize == nullptr) {
        image->error = true;
        return true;
    }
    image->firstChunk = image->encoded = nullptr;
    image->encodedSize = 0;

    jpeg_compress_struct& c = image->cinfo;
    c.err = recordErrors(image);
    // A fatal libjpeg error comes back here with a nonzero value and goes on to the cleanup below.
    // What the cleanup needs is kept in the record, because locals changed after setjmp have no
    // reliable value after the jump.
    if (setjmp(image->err.jump)) {
        image->error = true;
    } else {
        jpeg_create_compress(&c);
        image->cinfoCreated = true;
        if (image->outHandle != nullptr) {
            jpeg_stdio_dest(&c, image->outHandle);
        } else {
            image->firstChunk = static_cast<unsigned char*>(std::malloc(kFirstOutputChunk));
            // This raises a libjpeg error, so a failed malloc takes the same jump and cleanup as
            // the other fatal errors.
            if (image->firstChunk == nullptr) ERREXIT1(&c, JERR_OUT_OF_MEMORY, 0);
            image->encoded = image->firstChunk;
            image->encodedSize = kFirstOutputChunk;
            jpeg_mem_dest(&c, &image->encoded, &image->encodedSize);
        }
        c.image_width = static_cast<JDIMENSION>(width);
        c.image_height = static_cast<JDIMENSION>(height);
        c.input_components = image->components;
        c.in_color_space = image->decodedColorSpace;
        // The defaults depend on in_color_space, so it is set first; they also load standard
        // quality tables, so the quality is set after them.
        jpeg_set_defaults(&c);
        jpeg_set_quality(&c, image->quality, TRUE);
        // libjpeg normally halves the colour resolution of a YCbCr file. From quality 90 up the
        // three components keep full resolution; 89 keeps the default, and a one-component grey
        // picture is passed over.
        if (image->quality >= 90 && c.num_components >= 3) {
            for (int i = 0; i < 3; ++i) {
                c.comp_info[i].h_samp_factor = 1;
                c.comp_info[i].v_samp_factor = 1;
            }
        }
        jpeg_start_compress(&c, TRUE);

        // libjpeg takes extra markers only between jpeg_start_compress and the first scanline.
        writeMarkers(image);
        // One call may take fewer rows than it is offered; next_scanline counts those taken, so
        // the next round carries on from there.
        while (c.next_scanline < c.image_height)
            jpeg_write_scanlines(&c, rows + c.next_scanline, c.image_height - c.next_scanline);
        jpeg_finish_compress(&c);
        // encodedSize is the file's length only after jpeg_finish_compress. A jump skips this
        // line, so a failed encode adds nothing to the caller's buffer.
        if (image->outHandle == nullptr && !appendToCaller(image)) image->error = true;
    }
    if (image->cinfoCreated) {
        jpeg_destroy_compress(&c);
        image->cinfoCreated = false;
    }
    // A larger buffer libjpeg took is named only once the encode has ended.
    if (image->encoded != image->firstChunk) std::free(image->encoded);
    // When the file fitted the first buffer, encoded and firstChunk name the same block, and this
    // is its only free.
    std::free(image->firstChunk);
    image->firstChunk = image->encoded = nullptr;
    if (image->outHandle != nullptr) {
        // Closing can still report a failed write, so its result counts too.
        if (std::fclose(image->outHandle) != 0) image->error = true;
        image->outHandle = nullptr;
    }
    return image->error;
}

}  // namespace

int jpegThumbEncode(JpegThumbImage* image) {
    if (!image->decoded) {
        // An attempted decode without a result has failed, and it is not tried again.
        if (image->decodeAttempted) return JPEG_THUMB_DECODE_FAILED;
        int result = decode(image, false);
        if (result == 1) return JPEG_THUMB_DECODE_FAILED;
        if (result == 2) return JPEG_THUMB_DECODE_FATAL;
    }
    if (!scale(image)) return JPEG_THUMB_SCALE_FAILED;
    // writeOutput returns true for an error, hence the order of the two codes.
    return writeOutput(image, image->lines, image->outWidth, image->outHeight) ? JPEG_THUMB_WRITE_FAILED
                                                                               : JPEG_THUMB_ENCODE_OK;
}

// Writes the region at outX, outY of the unscaled picture; 0 on success, 1 otherwise.
int jpegThumbTrim(JpegThumbImage* image) {
    if (image->scaled) return 1;
    if (!image->decoded) {
        if (image->decodeAttempted || decode(image, true) != 0) return 1;
    }
    // The region is in source coordinates, which fit the buffer only when the picture was decoded
    // at full size.
    if (image->decodedWidth != image->inWidth || image->decodedHeight != image->inHeight) return 1;
    // Only the part of the region inside the image is written.
    const int x = std::min(image->outX, image->inWidth), y = std::min(image->outY, image->inHeight);
    // With inWidth 100, outX 80 and outWidth 50 give 20 columns; outX 120 becomes 100, leaves none
    // and is refused below.
    const int width = std::min(image->outWidth, image->inWidth - x);
    const int height = std::min(image->outHeight, image->inHeight - y);
    if (width < 1 || height < 1 || (width == image->inWidth && height == image->inHeight)) return 1;
    const std::size_t rowBytes = static_cast<std::size_t>(image->decodedWidth) * image->components;
    // No pixels move: each row pointer is set to the region's first pixel in its row, while the
    // stride stays that of the whole picture.
    for (int row = 0; row < height; ++row)
        image->lines[row] = image->pixels + static_cast<std::size_t>(y + row) * rowBytes +
                            static_cast<std::size_t>(x) * image->components;
    image->outX = x;
    image->outY = y;
    image->outWidth = width;
    image->outHeight = height;
    // Keeps scale from resampling the region later, and makes a second trim return 1.
    image->scaled = true;
    return writeOutput(image, image->lines, width, height) ? 1 : 0;
}

}  // namespace vusk
