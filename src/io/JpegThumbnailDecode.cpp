// The JPEG thumbnail codec's reading: the header with the comments and EXIF
// orientation it keeps, from a file or from memory, and the decode, reduced
// in libjpeg where the output size allows.
#include <algorithm>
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

// ---- header

void readThumbComment(JpegThumbImage* image, const jpeg_saved_marker_ptr marker) {
    // The length is tested first so that memcmp stays inside the marker; 8 bytes are the 7 of the
    // prefix and at least one more.
    if (marker->data_length < 8 || std::memcmp(marker->data, "Thumb::", 7) != 0) return;
    char* text = duplicateBytes(marker->data, marker->data_length);
    if (text == nullptr) return;
    // The first newline parts key from value: "Thumb::Image::Width\n640" becomes the key
    // "Thumb::Image::Width" and the value "640", and thumbWidth is set to 640. A marker without a
    // newline is ignored.
    char* newline = std::strchr(text, '\n');
    if (newline != nullptr) {
        *newline = '\0';
        const char* value = newline + 1;
        if (std::strcmp(text, "Thumb::URI") == 0) {
            // A repeated key replaces the earlier text, which must be freed first. The value is
            // copied because it points into text, released at the end.
            std::free(image->thumbUri);
            image->thumbUri = duplicateText(value);
        } else if (std::strcmp(text, "Thumb::MTime") == 0) {
            unsigned long long mtime = 0;
            // A value that does not start with a number leaves the earlier time in place, whereas
            // atoi below turns such a value into 0.
            if (std::sscanf(value, "%llu", &mtime) == 1) image->thumbMTime = mtime;
        } else if (std::strcmp(text, "Thumb::Image::Width") == 0) {
            image->thumbWidth = std::atoi(value);
        } else if (std::strcmp(text, "Thumb::Image::Height") == 0) {
            image->thumbHeight = std::atoi(value);
        } else if (std::strcmp(text, "Thumb::Mimetype") == 0) {
            std::free(image->thumbMimetype);
            image->thumbMimetype = duplicateText(value);
        }
    }
    std::free(text);
}

// Without the EXIF module the orientation stays unknown (0).
void readExifBlock(JpegThumbImage* image, const jpeg_saved_marker_ptr marker) {
    if (const ThumbnailExifCalls* exif = thumbnailExif())
        exif->readOrientation(marker->data, marker->data_length, &image->inExifByteOrder, &image->inOrientation);
}

// ---- decoding

J_COLOR_SPACE decodeColorSpace(int code) {
    // RGB8, BGR8, RGBA8, ABGR8 and ARGB32 all decode as RGB; their byte order and alpha are not
    // produced by this decode.
    switch (code) {
        case GRAY8: return JCS_GRAYSCALE;
        case YCBCR8: return JCS_YCbCr;
        case CMYK: return JCS_CMYK;
        default: return JCS_RGB;
    }
}

}  // namespace

namespace jpegthumb {

bool readHeader(JpegThumbImage* image) {
    // Must come before jpeg_create_decompress, which can already report an error through it.
    image->dinfo.err = recordErrors(image);
    // A fatal libjpeg error lands here. Nothing is released at this point, since finishOpening
    // closes the record when it gets false.
    if (setjmp(image->err.jump)) return false;

    jpeg_create_decompress(&image->dinfo);
    // Set only once the object exists, so jpegThumbClose skips the destroy if creation itself
    // jumped out.
    image->dinfoCreated = true;
    // libjpeg keeps only the markers asked for before the header is read, and of each no more than
    // the limit given.
    jpeg_save_markers(&image->dinfo, JPEG_APP0 + 7, kApp7Limit);
    jpeg_save_markers(&image->dinfo, JPEG_APP0 + 1, kApp1Limit);
    jpeg_save_markers(&image->dinfo, JPEG_COM, kComLimit);

    if (image->inHandle != nullptr) {
        jpeg_stdio_src(&image->dinfo, image->inHandle);
    } else {
        // A truncated stream ends in an end-of-image marker libjpeg supplies,
        // after its premature-end warning.
        jpeg_mem_src(&image->dinfo, image->inData, static_cast<unsigned long>(image->inSize));
    }

    // With TRUE, a stream that holds tables but no image is a fatal error and goes back to the
    // setjmp above.
    jpeg_read_header(&image->dinfo, TRUE);
    // JPEG sizes are 16-bit, so both fit an int and their product 64 bits.
    if (!withinPixelLimit(image->dinfo.image_width, image->dinfo.image_height)) return false;
    image->inWidth = static_cast<int>(image->dinfo.image_width);
    image->inHeight = static_cast<int>(image->dinfo.image_height);
    if (image->inWidth < 1 || image->inHeight < 1) return false;
    // The full size is the default output until a decode size or bounds are set.
    image->outWidth = image->inWidth;
    image->outHeight = image->inHeight;

    // After the header out_color_space holds libjpeg's default choice, so a YCbCr file counts as
    // RGB and a YCCK file as CMYK. The layout chosen from it replaces the one from newRecord.
    image->inJpegColorSpace = image->dinfo.out_color_space;
    if (image->inJpegColorSpace == JCS_GRAYSCALE)
        image->colorspace = GRAY8;
    else if (image->inJpegColorSpace == JCS_CMYK)
        image->colorspace = CMYK;
    else
        image->colorspace = RGB8;
    image->inOrientation = 0;

    // The list follows the order of the file, so of several comments the last one stays. Its data
    // belongs to dinfo, hence the copies.
    for (jpeg_saved_marker_ptr marker = image->dinfo.marker_list; marker != nullptr; marker = marker->next) {
        if (marker->marker == JPEG_COM) {
            std::free(image->inComment);
            image->inComment = duplicateBytes(marker->data, marker->data_length);
        } else if (marker->marker == JPEG_APP0 + 1) {
            readExifBlock(image, marker);
        } else if (marker->marker == JPEG_APP0 + 7) {
            readThumbComment(image, marker);
        }
    }
    return true;
}

// 0 on success, 1 on a failure of the codec, 2 on a fatal libjpeg error.
int decode(JpegThumbImage* image, bool fullSize) {
    // A record is decoded once: a second call returns 1 even after a success, so pixels and lines
    // are never allocated over existing buffers.
    if (image->decodeAttempted || image->outWidth < 1 || image->outHeight < 1) return 1;
    image->decodeAttempted = true;
    // The jump point has to be set anew, because the one from readHeader belongs to a call that
    // has returned. Buffers already allocated stay in the record for jpegThumbClose.
    if (setjmp(image->err.jump)) {
        jpeg_abort_decompress(&image->dinfo);
        return 2;
    }

    jpeg_decompress_struct& d = image->dinfo;
    // The smaller ratio is taken so that neither side falls below the output size. From 4000 x
    // 3000 to 300 x 200 the ratios are 13 and 15; 13 is clamped to 8, and libjpeg delivers 500 x
    // 375. From 1000 x 800 to 400 x 300 both are 2, giving 500 x 400.
    int denominator = fullSize ? 1 : std::min(image->inWidth / image->outWidth, image->inHeight / image->outHeight);
    d.scale_num = 1;
    d.scale_denom = static_cast<unsigned>(std::clamp(denominator, 1, 8));
    // A full-size decode uses the accurate DCT, a reduced one the faster and coarser one.
    d.dct_method = fullSize ? JDCT_ISLOW : JDCT_IFAST;
    d.do_fancy_upsampling = FALSE;
    d.do_block_smoothing = FALSE;
    d.out_color_space = decodeColorSpace(image->colorspace);
    if (image->colorspace == GRAY8) d.out_color_components = 1;
    if (image->colorspace == CMYK) d.out_color_components = 4;

    jpeg_start_decompress(&d);
    // The output sizes are final only after jpeg_start_decompress, which applies the scale and
    // colour space set above.
    const std::size_t width = d.output_width;
    const std::size_t height = d.output_height;
    const std::size_t components = static_cast<std::size_t>(d.output_components);
    std::size_t pixelBytes = 0, lineBytes = 0;
    if (!bufferBytes(width, height, components, pixelBytes) ||
        !bufferBytes(height, sizeof(unsigned char*), 1, lineBytes)) {
        jpeg_abort_decompress(&d);
        return 1;
    }
    image->pixels = static_cast<unsigned char*>(std::malloc(pixelBytes));
    image->lines = static_cast<unsigned char**>(std::malloc(lineBytes));
    // If only one allocation succeeded, it stays in the record and jpegThumbClose frees it.
    if (image->pixels == nullptr || image->lines == nullptr) {
        jpeg_abort_decompress(&d);
        return 1;
    }
    // The rows lie in pixels without padding: 500 RGB pixels make a step of 1500 bytes, so row 2
    // starts at byte 3000.
    for (std::size_t y = 0; y < height; ++y) image->lines[y] = image->pixels + y * width * components;

    // One call may deliver fewer rows than asked for, so each round goes on from output_scanline.
    while (d.output_scanline < d.output_height) {
        JDIMENSION before = d.output_scanline;
        jpeg_read_scanlines(&d, image->lines + d.output_scanline, d.output_height - d.output_scanline);
        // A call that adds no row would otherwise keep this loop running forever.
        if (d.output_scanline == before) {
            jpeg_abort_decompress(&d);
            return 1;
        }
    }
    jpeg_finish_decompress(&d);
    // These fields are filled only after jpeg_finish_decompress, which can still jump out; after a
    // failure the decoded size stays (0, 0) and decoded stays false.
    image->decodedWidth = static_cast<int>(width);
    image->decodedHeight = static_cast<int>(height);
    image->components = static_cast<int>(components);
    image->decodedColorSpace = d.out_color_space;
    image->decoded = true;
    return 0;
}

}  // namespace jpegthumb

}  // namespace vusk
