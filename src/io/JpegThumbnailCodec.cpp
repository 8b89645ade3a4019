// The JPEG thumbnail codec's record: opened from a file or from memory, its
// settings and what it read, and closed.
#include "io/JpegThumbnailCodec.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

#include "core/ImageCompressor.h"
#include "core/LibraryModule.h"
#include "core/StringConv.h"
#include "frame/Log.h"
#include "io/JpegThumbnailRecord.h"
#include "io/ThumbnailExif.h"

namespace vusk {

using namespace jpegthumb;

namespace {

// libjpeg's warnings and the text of a fatal error ("Corrupt JPEG data: ...")
// go on standard error as libjpeg writes them, or, for a host that keeps its
// terminal quiet, to the log file only.
void jpegMessage(j_common_ptr cinfo) {
    char text[JMSG_LENGTH_MAX] = {};
    (*cinfo->err->format_message)(cinfo, text);
    if (processLog().GetConsoleEcho())
        std::fprintf(stderr, "%s\n", text);
    else
        LogFileNote(LogMessageType::Warning, std::string("JPEG thumbnail: ") + text);
}

// The record comes zeroed from calloc, so its pointers start null and its flags false.
// jpegThumbClose relies on this to release a record that was only partly set up.
JpegThumbImage* newRecord() {
    auto* image = static_cast<JpegThumbImage*>(std::calloc(1, sizeof(JpegThumbImage)));
    if (image == nullptr) return nullptr;
    image->quality = 75;
    image->colorspace = RGB8;
    image->inExifByteOrder = kExifIntelByteOrder;
    return image;
}

// Takes over the record: a failed header closes it here, so callers return the result as it is and
// must not touch the record again.
JpegThumbImage* finishOpening(JpegThumbImage* image) {
    if (!readHeader(image)) {
        jpegThumbClose(image);
        return nullptr;
    }
    return image;
}

JpegThumbImage* openNamedFile(const char* name) {
    if (name == nullptr) return nullptr;
    JpegThumbImage* image = newRecord();
    if (image == nullptr) return nullptr;
    // Both results are tested together below, so jpegThumbClose releases whichever of the two
    // succeeded.
    image->inFile = duplicateText(name);
    image->inHandle = std::fopen(name, "rb");
    if (image->inFile == nullptr || image->inHandle == nullptr) {
        jpegThumbClose(image);
        return nullptr;
    }
    // A failing fstat does not fail the opening; it only leaves haveFileStatus false.
    image->haveFileStatus = fstat(fileno(image->inHandle), &image->fileStatus) == 0;
    return finishOpening(image);
}

}  // namespace

namespace jpegthumb {

// Allocated with malloc because the record's texts are released with free. Null gives null, which
// lets the setters clear a text by passing null.
char* duplicateText(const char* text) {
    if (text == nullptr) return nullptr;
    std::size_t n = std::strlen(text);
    char* copy = static_cast<char*>(std::malloc(n + 1));
    if (copy != nullptr) std::memcpy(copy, text, n + 1);
    return copy;
}

// Marker data carries no terminator, so one is added and the copy can be read as a C string. With
// n of 0 the result is an empty string, not null.
char* duplicateBytes(const unsigned char* bytes, std::size_t n) {
    char* copy = static_cast<char*>(std::malloc(n + 1));
    if (copy == nullptr) return nullptr;
    std::memcpy(copy, bytes, n);
    copy[n] = '\0';
    return copy;
}

// Checks each multiplication in turn, so a product that wraps is never taken for a small size: 500
// x 375 x 3 gives 562500. On overflow it returns false and leaves bytes as it was.
bool bufferBytes(std::uint64_t a, std::uint64_t b, std::uint64_t c, std::size_t& bytes) {
    std::uint64_t ab = 0, abc = 0;
    if (__builtin_mul_overflow(a, b, &ab) || __builtin_mul_overflow(ab, c, &abc) ||
        abc > std::numeric_limits<std::size_t>::max())
        return false;
    bytes = static_cast<std::size_t>(abc);
    return true;
}

// The product is taken in 64 bits: 65535 x 65535 is 4294836225, too much for a 32-bit int. A
// picture of exactly kMaxPackedPixels still passes.
bool withinPixelLimit(std::uint64_t width, std::uint64_t height) { return width * height <= kMaxPackedPixels; }

// The error state lives in the record, so it lasts as long as the libjpeg objects that point to
// it. A function that calls libjpeg must first set image->err.jump with its own setjmp.
jpeg_error_mgr* recordErrors(JpegThumbImage* image) { return jpegErrorJump(image->err, true, nullptr, jpegMessage); }

}  // namespace jpegthumb

JpegThumbImage* jpegThumbOpenFile(const char* name) { return openNamedFile(name); }

JpegThumbImage* jpegThumbOpenFileW(const wchar_t* name) {
    if (name == nullptr) return nullptr;
    std::string path;
    try {
        // The conversion may throw; the exception is turned into the null that the openers return
        // on failure.
        path = ws2s(name);
    } catch (const std::exception&) {
        return nullptr;
    }
    return openNamedFile(path.c_str());
}

JpegThumbImage* jpegThumbOpenMemory(const void* data, std::size_t size) {
    if (data == nullptr || size == 0) return nullptr;
    JpegThumbImage* image = newRecord();
    if (image == nullptr) return nullptr;
    // The data is borrowed, not copied, and jpegThumbClose does not free it. inHandle stays null,
    // which is how readHeader knows to read from memory.
    image->inData = static_cast<const unsigned char*>(data);
    image->inSize = size;
    return finishOpening(image);
}

void jpegThumbSizeGet(JpegThumbImage* image, int* width, int* height) {
    if (width != nullptr) *width = image->inWidth;
    if (height != nullptr) *height = image->inHeight;
}

void jpegThumbDecodedSizeGet(JpegThumbImage* image, int* width, int* height) {
    if (width != nullptr) *width = image->decodedWidth;
    if (height != nullptr) *height = image->decodedHeight;
}

// For a 1000 x 800 JPEG a request of 2000 x 0 becomes 1000 x 1. The clamp needs an upper bound of
// at least 1, which readHeader ensures by refusing smaller pictures. The offsets go back to 0, so
// bounds set earlier are dropped.
void jpegThumbDecodeSizeSet(JpegThumbImage* image, int width, int height) {
    if (image->decodeAttempted) return;
    image->outWidth = std::clamp(width, 1, image->inWidth);
    image->outHeight = std::clamp(height, 1, image->inHeight);
    image->outX = 0;
    image->outY = 0;
}

// Writes the same fields as jpegThumbDecodeSizeSet, so the later of the two calls wins. A negative
// offset is raised to 0: (-5, 10) becomes (0, 10).
void jpegThumbDecodeBoundsSet(JpegThumbImage* image, int x, int y, int width, int height) {
    if (image->decodeAttempted) return;
    image->outWidth = std::clamp(width, 1, image->inWidth);
    image->outHeight = std::clamp(height, 1, image->inHeight);
    image->outX = std::max(x, 0);
    image->outY = std::max(y, 0);
}

void jpegThumbColorspaceGet(JpegThumbImage* image, int* code) {
    if (code != nullptr) *code = image->colorspace;
}

void jpegThumbDecodeColorspaceSet(JpegThumbImage* image, int code) {
    // A code outside the enum leaves the layout unchanged. The range test works because the enum's
    // values run without gaps from 0 and CMYK is the highest.
    if (image->decodeAttempted || code < 0 || code > CMYK) return;
    image->colorspace = code;
}

int jpegThumbOrientationGet(JpegThumbImage* image) { return image->inOrientation; }

void jpegThumbPixelsFree(void* buffer) { std::free(buffer); }

// The text belongs to the record and is freed by jpegThumbClose; it is null when the JPEG has no
// comment.
const char* jpegThumbCommentGet(JpegThumbImage* image) { return image->inComment; }

void jpegThumbCommentSet(JpegThumbImage* image, const char* text) {
    std::free(image->outComment);
    image->outComment = duplicateText(text);
}

// Hands out the record's own pointers, not copies, so the caller must not free them.
void jpegThumbThumbnailCommentsGet(JpegThumbImage* image, JpegThumbInfo* info) {
    if (info == nullptr) return;
    info->uri = image->thumbUri;
    info->mtime = image->thumbMTime;
    info->width = image->thumbWidth;
    info->height = image->thumbHeight;
    info->mimetype = image->thumbMimetype;
}

void jpegThumbThumbnailCommentsEnable(JpegThumbImage* image, bool on) { image->thumbnailComments = on; }

void jpegThumbQualitySet(JpegThumbImage* image, int quality) { image->quality = std::clamp(quality, 0, 100); }

int jpegThumbQualityGet(JpegThumbImage* image) { return image->quality; }

void jpegThumbFileOutputSet(JpegThumbImage* image, const char* name) {
    std::free(image->outFile);
    image->outFile = duplicateText(name);
}

// Drops an output file name set before, so that the two targets do not stand side by side. The
// addresses themselves are kept, so both variables must still exist when the output is written.
void jpegThumbMemoryOutputSet(JpegThumbImage* image, unsigned char** data, std::size_t* size) {
    std::free(image->outFile);
    image->outFile = nullptr;
    image->outData = data;
    image->outSize = size;
}

// The libjpeg objects go first, as their source may still refer to the open file, and the record
// goes last because they are stored inside it. The created flags keep destroy from running on an
// object that was never set up. lines holds only pointers into pixels, so one free for each is
// enough.
void jpegThumbClose(JpegThumbImage* image) {
    if (image == nullptr) return;
    if (image->dinfoCreated) jpeg_destroy_decompress(&image->dinfo);
    if (image->cinfoCreated) jpeg_destroy_compress(&image->cinfo);
    if (image->inHandle != nullptr) std::fclose(image->inHandle);
    if (image->outHandle != nullptr) std::fclose(image->outHandle);
    std::free(image->pixels);
    std::free(image->lines);
    std::free(image->inFile);
    std::free(image->inComment);
    std::free(image->thumbUri);
    std::free(image->thumbMimetype);
    std::free(image->outFile);
    std::free(image->outComment);
    std::free(image);
}

const ThumbnailExifCalls* thumbnailExif() {
    // The lookup runs once per process, on the first call, and C++ makes other threads wait for
    // it. A failure is remembered as null too, so it is logged once and not tried again.
    static const ThumbnailExifCalls* const calls = [] {
        const LibraryModuleEntry module = findLibraryModuleEntry(kThumbnailExifModule, kThumbnailExifEntry);
        if (!module.entry) {
            LogFileNote(LogMessageType::Error, "the thumbnail EXIF reader is not available: " + module.whyNot);
            return static_cast<const ThumbnailExifCalls*>(nullptr);
        }
        return reinterpret_cast<ThumbnailExifEntry>(module.entry)();
    }();
    return calls;
}

}  // namespace vusk
