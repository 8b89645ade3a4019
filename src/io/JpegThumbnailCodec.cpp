#include "io/JpegThumbnailCodec.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdarg>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include <tbb/parallel_for.h>

extern "C" {
#include <jpeglib.h>
#include <jerror.h>
}

#include "core/ImageCompressor.h"
#include "core/LibraryModule.h"
#include "core/StringConv.h"
#include "frame/Log.h"
#include "io/ThumbnailExif.h"

namespace vusk {

namespace {

constexpr std::size_t kMemoryOutputChunk = 65536;
constexpr std::size_t kCommentLimit = 8192;
constexpr unsigned kApp7Limit = 1024;
constexpr unsigned kApp1Limit = 65535;
constexpr unsigned kComLimit = 65535;

// Fatal libjpeg errors jump back into the codec operation that is running;
// the message is printed first through libjpeg's own output.
struct ErrorState {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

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

[[noreturn]] void fatalErrorExit(j_common_ptr cinfo) {
    (*cinfo->err->output_message)(cinfo);
    auto* state = reinterpret_cast<ErrorState*>(cinfo->err);
    std::longjmp(state->jump, 1);
}

struct MemorySource {
    jpeg_source_mgr pub;
    const JOCTET* data;
    std::size_t size;
};

struct MemoryDestination {
    jpeg_destination_mgr pub;
    JOCTET* buffer;
    unsigned char** data;
    std::size_t* size;
};

char* duplicateText(const char* text) {
    if (text == nullptr) return nullptr;
    std::size_t n = std::strlen(text);
    char* copy = static_cast<char*>(std::malloc(n + 1));
    if (copy != nullptr) std::memcpy(copy, text, n + 1);
    return copy;
}

char* duplicateBytes(const unsigned char* bytes, std::size_t n) {
    char* copy = static_cast<char*>(std::malloc(n + 1));
    if (copy == nullptr) return nullptr;
    std::memcpy(copy, bytes, n);
    copy[n] = '\0';
    return copy;
}

// a x b x c as a buffer size, or false when the product overflows 64 bits.
bool bufferBytes(std::uint64_t a, std::uint64_t b, std::uint64_t c, std::size_t& bytes) {
    std::uint64_t ab = 0, abc = 0;
    if (__builtin_mul_overflow(a, b, &ab) || __builtin_mul_overflow(ab, c, &abc) ||
        abc > std::numeric_limits<std::size_t>::max())
        return false;
    bytes = static_cast<std::size_t>(abc);
    return true;
}

// A frame header or region of more pixels than the library unpacks anywhere
// is hostile or damaged: a few hundred bytes can claim 65500 x 65500.
bool withinPixelLimit(std::uint64_t width, std::uint64_t height) { return width * height <= kMaxPackedPixels; }

int bytesPerPixel(int code) {
    switch (code) {
        case GRAY8: return 1;
        case YCBCR8:
        case RGB8:
        case BGR8: return 3;
        case RGBA8:
        case ABGR8:
        case ARGB32:
        case CMYK: return 4;
        default: return 0;
    }
}

}  // namespace

struct JpegThumbImage {
    ErrorState err;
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
    MemorySource memorySource;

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
    MemoryDestination memoryDestination;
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

namespace {

// ---- memory source: a truncated stream ends in a supplied end-of-image marker

void memoryInitSource(j_decompress_ptr) {}

boolean memoryFillInput(j_decompress_ptr cinfo) {
    static const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};
    WARNMS(cinfo, JWRN_JPEG_EOF);
    cinfo->src->next_input_byte = kEndOfImage;
    cinfo->src->bytes_in_buffer = 2;
    return TRUE;
}

void memorySkipInput(j_decompress_ptr cinfo, long count) {
    if (count <= 0) return;
    jpeg_source_mgr* src = cinfo->src;
    if (static_cast<std::size_t>(count) > src->bytes_in_buffer) ERREXIT(cinfo, JERR_INPUT_EOF);
    src->next_input_byte += count;
    src->bytes_in_buffer -= static_cast<std::size_t>(count);
}

void memoryTermSource(j_decompress_ptr) {}

// ---- memory destination: the caller's buffer grows in 64 KiB steps

void appendToCaller(j_compress_ptr cinfo, MemoryDestination* dest, std::size_t count) {
    if (count == 0) return;
    auto* grown = static_cast<unsigned char*>(std::realloc(*dest->data, *dest->size + count));
    if (grown == nullptr) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
    std::memcpy(grown + *dest->size, dest->buffer, count);
    *dest->data = grown;
    *dest->size += count;
}

void memoryInitDestination(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<MemoryDestination*>(cinfo->dest);
    dest->pub.next_output_byte = dest->buffer;
    dest->pub.free_in_buffer = kMemoryOutputChunk;
}

boolean memoryEmptyOutput(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<MemoryDestination*>(cinfo->dest);
    appendToCaller(cinfo, dest, kMemoryOutputChunk);
    dest->pub.next_output_byte = dest->buffer;
    dest->pub.free_in_buffer = kMemoryOutputChunk;
    return TRUE;
}

void memoryTermDestination(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<MemoryDestination*>(cinfo->dest);
    appendToCaller(cinfo, dest, kMemoryOutputChunk - dest->pub.free_in_buffer);
}

// ---- header

void readThumbComment(JpegThumbImage* image, const jpeg_saved_marker_ptr marker) {
    if (marker->data_length < 8 || std::memcmp(marker->data, "Thumb::", 7) != 0) return;
    char* text = duplicateBytes(marker->data, marker->data_length);
    if (text == nullptr) return;
    char* newline = std::strchr(text, '\n');
    if (newline != nullptr) {
        *newline = '\0';
        const char* value = newline + 1;
        if (std::strcmp(text, "Thumb::URI") == 0) {
            std::free(image->thumbUri);
            image->thumbUri = duplicateText(value);
        } else if (std::strcmp(text, "Thumb::MTime") == 0) {
            unsigned long long mtime = 0;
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

bool readHeader(JpegThumbImage* image) {
    image->dinfo.err = jpeg_std_error(&image->err.pub);
    image->err.pub.error_exit = fatalErrorExit;
    image->err.pub.output_message = jpegMessage;
    if (setjmp(image->err.jump)) return false;

    jpeg_create_decompress(&image->dinfo);
    image->dinfoCreated = true;
    jpeg_save_markers(&image->dinfo, JPEG_APP0 + 7, kApp7Limit);
    jpeg_save_markers(&image->dinfo, JPEG_APP0 + 1, kApp1Limit);
    jpeg_save_markers(&image->dinfo, JPEG_COM, kComLimit);

    if (image->inHandle != nullptr) {
        jpeg_stdio_src(&image->dinfo, image->inHandle);
    } else {
        MemorySource& src = image->memorySource;
        src.pub.init_source = memoryInitSource;
        src.pub.fill_input_buffer = memoryFillInput;
        src.pub.skip_input_data = memorySkipInput;
        src.pub.resync_to_restart = jpeg_resync_to_restart;
        src.pub.term_source = memoryTermSource;
        src.pub.next_input_byte = image->inData;
        src.pub.bytes_in_buffer = image->inSize;
        image->dinfo.src = &src.pub;
    }

    jpeg_read_header(&image->dinfo, TRUE);
    // JPEG sizes are 16-bit, so both fit an int and their product 64 bits.
    if (!withinPixelLimit(image->dinfo.image_width, image->dinfo.image_height)) return false;
    image->inWidth = static_cast<int>(image->dinfo.image_width);
    image->inHeight = static_cast<int>(image->dinfo.image_height);
    if (image->inWidth < 1 || image->inHeight < 1) return false;
    image->outWidth = image->inWidth;
    image->outHeight = image->inHeight;

    image->inJpegColorSpace = image->dinfo.out_color_space;
    if (image->inJpegColorSpace == JCS_GRAYSCALE)
        image->colorspace = GRAY8;
    else if (image->inJpegColorSpace == JCS_CMYK)
        image->colorspace = CMYK;
    else
        image->colorspace = RGB8;
    image->inOrientation = 0;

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

JpegThumbImage* newRecord() {
    auto* image = static_cast<JpegThumbImage*>(std::calloc(1, sizeof(JpegThumbImage)));
    if (image == nullptr) return nullptr;
    image->quality = 75;
    image->colorspace = RGB8;
    image->inExifByteOrder = kExifIntelByteOrder;
    return image;
}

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
    image->inFile = duplicateText(name);
    image->inHandle = std::fopen(name, "rb");
    if (image->inFile == nullptr || image->inHandle == nullptr) {
        jpegThumbClose(image);
        return nullptr;
    }
    image->haveFileStatus = fstat(fileno(image->inHandle), &image->fileStatus) == 0;
    return finishOpening(image);
}

// ---- decoding

J_COLOR_SPACE decodeColorSpace(int code) {
    switch (code) {
        case GRAY8: return JCS_GRAYSCALE;
        case YCBCR8: return JCS_YCbCr;
        case CMYK: return JCS_CMYK;
        default: return JCS_RGB;
    }
}

// 0 on success, 1 on a failure of the codec, 2 on a fatal libjpeg error.
int decode(JpegThumbImage* image, bool fullSize) {
    if (image->decodeAttempted || image->outWidth < 1 || image->outHeight < 1) return 1;
    image->decodeAttempted = true;
    if (setjmp(image->err.jump)) {
        jpeg_abort_decompress(&image->dinfo);
        return 2;
    }

    jpeg_decompress_struct& d = image->dinfo;
    int denominator = fullSize ? 1 : std::min(image->inWidth / image->outWidth, image->inHeight / image->outHeight);
    d.scale_num = 1;
    d.scale_denom = static_cast<unsigned>(std::clamp(denominator, 1, 8));
    d.dct_method = fullSize ? JDCT_ISLOW : JDCT_IFAST;
    d.do_fancy_upsampling = FALSE;
    d.do_block_smoothing = FALSE;
    d.out_color_space = decodeColorSpace(image->colorspace);
    if (image->colorspace == GRAY8) d.out_color_components = 1;
    if (image->colorspace == CMYK) d.out_color_components = 4;

    jpeg_start_decompress(&d);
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
    if (image->pixels == nullptr || image->lines == nullptr) {
        jpeg_abort_decompress(&d);
        return 1;
    }
    for (std::size_t y = 0; y < height; ++y) image->lines[y] = image->pixels + y * width * components;

    while (d.output_scanline < d.output_height) {
        JDIMENSION before = d.output_scanline;
        jpeg_read_scanlines(&d, image->lines + d.output_scanline, d.output_height - d.output_scanline);
        if (d.output_scanline == before) {
            jpeg_abort_decompress(&d);
            return 1;
        }
    }
    jpeg_finish_decompress(&d);
    image->decodedWidth = static_cast<int>(width);
    image->decodedHeight = static_cast<int>(height);
    image->components = static_cast<int>(components);
    image->decodedColorSpace = d.out_color_space;
    image->decoded = true;
    return 0;
}

// ---- triangle-filter resampling

struct Tap {
    int index;
    double weight;
};

// For each of m outputs from n samples, the source taps and their weights.
std::vector<std::vector<Tap>> triangleTaps(int n, int m) {
    std::vector<std::vector<Tap>> taps(static_cast<std::size_t>(m));
    const double s = static_cast<double>(m) / n;
    const bool reducing = s <= 1.0;
    const double halfWidth = reducing ? 1.0 / s + 1e-12 : 1.0 + 1e-12;
    for (int i = 0; i < m; ++i) {
        const double c = (i + 0.5) / s - 0.5;
        const int first = static_cast<int>(std::max(c - halfWidth - 1e-12, 0.0));
        const int last = static_cast<int>(std::min(c + halfWidth + 1e-12, static_cast<double>(n)));
        double sum = 0.0;
        auto& list = taps[static_cast<std::size_t>(i)];
        for (int j = first; j <= last; ++j) {
            double w = reducing ? 1.0 - std::abs(c - j) * s : 1.0 - std::abs(c - j);
            if (w <= 1e-12) continue;
            int source = j >= n ? 2 * n - j - 1 : j;
            list.push_back({std::clamp(source, 0, n - 1), w});
            sum += w;
        }
        if (reducing && sum > 0.0)
            for (Tap& t : list) t.weight /= sum;
    }
    return taps;
}

unsigned char toByte(double v) {
    if (!(v >= 0.0)) return 0;  // also not-a-number
    if (v >= 255.0) return 255;
    return static_cast<unsigned char>(v);
}

// Resamples `count` lines of samples: along an axis whose samples lie `step`
// bytes apart, with `lineStride` bytes between successive lines, from n to m.
struct AxisPass {
    const unsigned char* src;
    unsigned char* dst;
    int lines;               // lines to process
    int n, m;                // samples along the axis
    std::size_t sampleStep;  // bytes between samples along the axis
    std::size_t lineStep;    // bytes between lines
    int components;
};

void runPass(const AxisPass& p) {
    const auto taps = triangleTaps(p.n, p.m);
    tbb::parallel_for(0, p.lines, [&](int line) {
        const unsigned char* srcLine = p.src + static_cast<std::size_t>(line) * p.lineStep;
        unsigned char* dstLine = p.dst + static_cast<std::size_t>(line) * p.lineStep;
        for (int i = 0; i < p.m; ++i) {
            for (int c = 0; c < p.components; ++c) {
                double acc = 0.0;
                for (const Tap& t : taps[static_cast<std::size_t>(i)])
                    acc += t.weight * srcLine[static_cast<std::size_t>(t.index) * p.sampleStep + c];
                dstLine[static_cast<std::size_t>(i) * p.sampleStep + c] = toByte(acc);
            }
        }
    });
}

bool scale(JpegThumbImage* image) {
    if (image->scaled) return true;
    if (image->outWidth == image->inWidth && image->outHeight == image->inHeight) return true;
    image->scaled = true;
    const int W = image->decodedWidth, H = image->decodedHeight, C = image->components;
    const int outW = std::min(image->outWidth, W), outH = std::min(image->outHeight, H);
    const std::size_t pixelBytes = static_cast<std::size_t>(C);
    const std::size_t rowBytes = static_cast<std::size_t>(W) * pixelBytes;
    std::size_t bufferSize = 0;
    if (!bufferBytes(rowBytes, static_cast<std::uint64_t>(H), 1, bufferSize)) return false;
    try {
        std::vector<unsigned char> first(bufferSize);
        std::vector<unsigned char> second(bufferSize);
        const bool widthFirst = static_cast<double>(outW) / W > static_cast<double>(outH) / H;
        if (widthFirst) {
            runPass({image->pixels, first.data(), H, W, outW, pixelBytes, rowBytes, C});
            // Vertical: lines are columns (one pixel apart), samples are rows.
            runPass({first.data(), second.data(), outW, H, outH, rowBytes, pixelBytes, C});
        } else {
            runPass({image->pixels, first.data(), W, H, outH, rowBytes, pixelBytes, C});
            runPass({first.data(), second.data(), outH, W, outW, pixelBytes, rowBytes, C});
        }
        for (int y = 0; y < outH; ++y)
            std::memcpy(image->pixels + static_cast<std::size_t>(y) * rowBytes,
                        second.data() + static_cast<std::size_t>(y) * rowBytes,
                        static_cast<std::size_t>(outW) * pixelBytes);
    } catch (const std::bad_alloc&) {
        return false;
    }
    image->outWidth = outW;
    image->outHeight = outH;
    return true;
}

// Decodes and scales when that has not happened yet.
bool prepare(JpegThumbImage* image) {
    if (!image->decoded) {
        if (image->decodeAttempted || decode(image, false) != 0) return false;
    }
    return scale(image);
}

// Writes one output pixel in `code` layout from decoded components.
void writePixel(unsigned char* out, const unsigned char* in, int code) {
    switch (code) {
        case GRAY8: out[0] = in[0]; break;
        case YCBCR8:
        case RGB8:
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
            break;
        case BGR8:
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
            break;
        case RGBA8:
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
            out[3] = 255;
            break;
        case ABGR8:
            out[0] = 255;
            out[1] = in[2];
            out[2] = in[1];
            out[3] = in[0];
            break;
        case ARGB32: {
            std::uint32_t word = 0xFF000000u + static_cast<std::uint32_t>(in[0]) * 65536u +
                                 static_cast<std::uint32_t>(in[1]) * 256u + in[2];
            std::memcpy(out, &word, 4);
            break;
        }
        case CMYK:
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
            out[3] = 255;
            break;
        default: break;
    }
}

void writeRgbPixel(unsigned char* out, const unsigned char* in, int code) {
    if (code == GRAY8) {
        out[0] = out[1] = out[2] = in[0];
    } else if (code == CMYK) {
        const unsigned k = in[3];
        out[0] = static_cast<unsigned char>(in[0] * k / 255);
        out[1] = static_cast<unsigned char>(in[1] * k / 255);
        out[2] = static_cast<unsigned char>(in[2] * k / 255);
    } else {
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
    }
}

template <typename PixelWriter>
unsigned char* copyRegion(JpegThumbImage* image, int x, int y, int width, int height, int outBytes, PixelWriter write) {
    if (width < 1 || height < 1) return nullptr;
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int x1 = std::min<long long>(static_cast<long long>(x) + width, image->outWidth);
    const int y1 = std::min<long long>(static_cast<long long>(y) + height, image->outHeight);
    if (x0 >= x1 || y0 >= y1) return nullptr;
    std::size_t bytes = 0;
    if (!withinPixelLimit(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height)) ||
        !bufferBytes(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height),
                     static_cast<std::uint64_t>(outBytes), bytes))
        return nullptr;
    auto* buffer = static_cast<unsigned char*>(std::calloc(bytes, 1));
    if (buffer == nullptr) return nullptr;
    const int C = image->components;
    tbb::parallel_for(y0, y1, [&](int row) {
        const unsigned char* in = image->lines[row];
        unsigned char* out =
            buffer + (static_cast<std::size_t>(row - y) * width + static_cast<std::size_t>(x0 - x)) * outBytes;
        for (int col = x0; col < x1; ++col, out += outBytes) write(out, in + static_cast<std::size_t>(col) * C);
    });
    return buffer;
}

// ---- writing

// Without the EXIF module the thumbnail carries no EXIF block.
void writeExifMarker(JpegThumbImage* image) {
    const ThumbnailExifCalls* exif = thumbnailExif();
    if (!exif) return;
    unsigned int length = 0;
    unsigned char* block = exif->orientationBlock(image->inExifByteOrder, image->inOrientation, &length);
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
    unsigned length = static_cast<unsigned>(std::min<std::size_t>(static_cast<std::size_t>(n), sizeof text - 1));
    jpeg_write_marker(&image->cinfo, marker, reinterpret_cast<const JOCTET*>(text), length);
}

// Rows of `width` x `height` pixels of the decoded layout. Returns `error`.
bool writeOutput(JpegThumbImage* image, unsigned char** rows, int width, int height) {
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
    image->memoryDestination.buffer = nullptr;

    jpeg_compress_struct& c = image->cinfo;
    c.err = jpeg_std_error(&image->err.pub);
    image->err.pub.error_exit = fatalErrorExit;
    image->err.pub.output_message = jpegMessage;
    if (setjmp(image->err.jump)) {
        image->error = true;
    } else {
        jpeg_create_compress(&c);
        image->cinfoCreated = true;
        if (image->outHandle != nullptr) {
            jpeg_stdio_dest(&c, image->outHandle);
        } else {
            MemoryDestination& dest = image->memoryDestination;
            dest.buffer = static_cast<JOCTET*>(std::malloc(kMemoryOutputChunk));
            if (dest.buffer == nullptr) ERREXIT1(&c, JERR_OUT_OF_MEMORY, 0);
            dest.data = image->outData;
            dest.size = image->outSize;
            dest.pub.init_destination = memoryInitDestination;
            dest.pub.empty_output_buffer = memoryEmptyOutput;
            dest.pub.term_destination = memoryTermDestination;
            c.dest = &dest.pub;
        }
        c.image_width = static_cast<JDIMENSION>(width);
        c.image_height = static_cast<JDIMENSION>(height);
        c.input_components = image->components;
        c.in_color_space = image->decodedColorSpace;
        jpeg_set_defaults(&c);
        jpeg_set_quality(&c, image->quality, TRUE);
        if (image->quality >= 90 && c.num_components >= 3) {
            for (int i = 0; i < 3; ++i) {
                c.comp_info[i].h_samp_factor = 1;
                c.comp_info[i].v_samp_factor = 1;
            }
        }
        jpeg_start_compress(&c, TRUE);

        writeExifMarker(image);
        if (image->outComment != nullptr && image->outComment[0] != '\0')
            jpeg_write_marker(
                &c, JPEG_COM, reinterpret_cast<const JOCTET*>(image->outComment),
                static_cast<unsigned>(std::min<std::size_t>(std::strlen(image->outComment), kComLimit - 2)));
        if (image->thumbnailComments) {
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

        while (c.next_scanline < c.image_height)
            jpeg_write_scanlines(&c, rows + c.next_scanline, c.image_height - c.next_scanline);
        jpeg_finish_compress(&c);
    }
    if (image->cinfoCreated) {
        jpeg_destroy_compress(&c);
        image->cinfoCreated = false;
    }
    std::free(image->memoryDestination.buffer);
    image->memoryDestination.buffer = nullptr;
    if (image->outHandle != nullptr) {
        if (std::fclose(image->outHandle) != 0) image->error = true;
        image->outHandle = nullptr;
    }
    return image->error;
}

}  // namespace

JpegThumbImage* jpegThumbOpenFile(const char* name) { return openNamedFile(name); }

JpegThumbImage* jpegThumbOpenFileW(const wchar_t* name) {
    if (name == nullptr) return nullptr;
    std::string path;
    try {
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

void jpegThumbDecodeSizeSet(JpegThumbImage* image, int width, int height) {
    if (image->decodeAttempted) return;
    image->outWidth = std::clamp(width, 1, image->inWidth);
    image->outHeight = std::clamp(height, 1, image->inHeight);
    image->outX = 0;
    image->outY = 0;
}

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
    if (image->decodeAttempted || code < 0 || code > CMYK) return;
    image->colorspace = code;
}

int jpegThumbOrientationGet(JpegThumbImage* image) { return image->inOrientation; }

unsigned char* jpegThumbPixelsGet(JpegThumbImage* image, int x, int y, int width, int height) {
    const int code = image->colorspace;
    const int outBytes = bytesPerPixel(code);
    if (outBytes == 0 || !prepare(image)) return nullptr;
    return copyRegion(image, x, y, width, height, outBytes,
                      [code](unsigned char* out, const unsigned char* in) { writePixel(out, in, code); });
}

unsigned char* jpegThumbPixelsGetAsRGB8(JpegThumbImage* image, int x, int y, int width, int height) {
    const int code = image->colorspace;
    if (code != GRAY8 && code != RGB8 && code != CMYK) return nullptr;
    if (!prepare(image)) return nullptr;
    return copyRegion(image, x, y, width, height, 3,
                      [code](unsigned char* out, const unsigned char* in) { writeRgbPixel(out, in, code); });
}

void jpegThumbPixelsFree(void* buffer) { std::free(buffer); }

const char* jpegThumbCommentGet(JpegThumbImage* image) { return image->inComment; }

void jpegThumbCommentSet(JpegThumbImage* image, const char* text) {
    std::free(image->outComment);
    image->outComment = duplicateText(text);
}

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

void jpegThumbMemoryOutputSet(JpegThumbImage* image, unsigned char** data, std::size_t* size) {
    std::free(image->outFile);
    image->outFile = nullptr;
    image->outData = data;
    image->outSize = size;
}

int jpegThumbEncode(JpegThumbImage* image) {
    if (!image->decoded) {
        if (image->decodeAttempted) return JPEG_THUMB_DECODE_FAILED;
        int result = decode(image, false);
        if (result == 1) return JPEG_THUMB_DECODE_FAILED;
        if (result == 2) return JPEG_THUMB_DECODE_FATAL;
    }
    if (!scale(image)) return JPEG_THUMB_SCALE_FAILED;
    return writeOutput(image, image->lines, image->outWidth, image->outHeight) ? JPEG_THUMB_WRITE_FAILED
                                                                               : JPEG_THUMB_ENCODE_OK;
}

int jpegThumbTrim(JpegThumbImage* image) {
    if (image->scaled) return 1;
    if (!image->decoded) {
        if (image->decodeAttempted || decode(image, true) != 0) return 1;
    }
    if (image->decodedWidth != image->inWidth || image->decodedHeight != image->inHeight) return 1;
    // Only the part of the region inside the image is written.
    const int x = std::min(image->outX, image->inWidth), y = std::min(image->outY, image->inHeight);
    const int width = std::min(image->outWidth, image->inWidth - x);
    const int height = std::min(image->outHeight, image->inHeight - y);
    if (width < 1 || height < 1 || (width == image->inWidth && height == image->inHeight)) return 1;
    const std::size_t rowBytes = static_cast<std::size_t>(image->decodedWidth) * image->components;
    for (int row = 0; row < height; ++row)
        image->lines[row] = image->pixels + static_cast<std::size_t>(y + row) * rowBytes +
                            static_cast<std::size_t>(x) * image->components;
    image->outX = x;
    image->outY = y;
    image->outWidth = width;
    image->outHeight = height;
    image->scaled = true;
    return writeOutput(image, image->lines, width, height) ? 1 : 0;
}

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
