// The JPEG thumbnail codec's pixels: the decoded picture scaled to the output
// size with a triangle filter, and regions of it in the caller's layouts.
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "io/JpegThumbnailRecord.h"

namespace vusk {

using namespace jpegthumb;

namespace {

// Gives 0 for an unknown layout, which jpegThumbPixelsGet turns into a null result before anything
// is decoded.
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

// ---- triangle-filter resampling

struct Tap {
    // Always within 0 to n - 1, so runPass reads without a check.
    int index;
    double weight;
};

// For each of m outputs from n samples, the source taps and their weights.
std::vector<std::vector<Tap>> triangleTaps(int n, int m) {
    std::vector<std::vector<Tap>> taps(static_cast<std::size_t>(m));
    const double s = static_cast<double>(m) / n;
    const bool reducing = s <= 1.0;
    // When reducing, the triangle reaches 1/s samples to each side so that no source sample is
    // skipped; otherwise it reaches one, which is linear interpolation.
    const double halfWidth = reducing ? 1.0 / s + 1e-12 : 1.0 + 1e-12;
    for (int i = 0; i < m; ++i) {
        // The output sample's centre in source coordinates. For n = 4 and m = 2, output 0 has its
        // centre at 0.5 and a half width of 2, so samples 0, 1 and 2 get 0.75, 0.75 and 0.25
        // before they are divided by their sum, 1.75.
        const double c = (i + 0.5) / s - 0.5;
        const int first = static_cast<int>(std::max(c - halfWidth - 1e-12, 0.0));
        const int last = static_cast<int>(std::min(c + halfWidth + 1e-12, static_cast<double>(n)));
        double sum = 0.0;
        auto& list = taps[static_cast<std::size_t>(i)];
        for (int j = first; j <= last; ++j) {
            double w = reducing ? 1.0 - std::abs(c - j) * s : 1.0 - std::abs(c - j);
            if (w <= 1e-12) continue;
            // The loop can reach j = n, one past the end, which is mirrored back: for n = 4, j = 4
            // reads sample 3, which then has two taps in the list.
            int source = j >= n ? 2 * n - j - 1 : j;
            list.push_back({std::clamp(source, 0, n - 1), w});
            sum += w;
        }
        // Brings the weights to a sum of 1, so an even area keeps its brightness however many taps
        // it has.
        if (reducing && sum > 0.0)
            for (Tap& t : list) t.weight /= sum;
    }
    return taps;
}

unsigned char toByte(double v) {
    if (!(v >= 0.0)) return 0;  // also not-a-number
    if (v >= 255.0) return 255;
    // The fraction is dropped, not rounded: 99.9 gives 99.
    return static_cast<unsigned char>(v);
}

// Resamples `count` lines of samples: along an axis whose samples lie `step`
// bytes apart, with `lineStride` bytes between successive lines, from n to m.
struct AxisPass {
    // Source and destination share both steps, so a shortened row keeps the old stride, with
    // unused bytes after its last sample. The two buffers must be distinct, since an output may
    // need samples that an earlier one would have overwritten.
    const unsigned char* src;
    unsigned char* dst;
    int lines;               // lines to process
    int n, m;                // samples along the axis
    std::size_t sampleStep;  // bytes between samples along the axis
    std::size_t lineStep;    // bytes between lines
    int components;
};

// The taps are worked out once and only read by the parallel tasks; each task writes the samples
// of its own line, so no lock is needed.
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

// Reorders bytes without converting colours; in must have the components that the layout reads.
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
        // The word is stored in the machine's byte order: red 1, green 2, blue 3 make 0xFF010203,
        // which a little-endian machine stores as 03 02 01 FF.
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
        // The samples count as inverted ink, where 255 is none, so each colour is scaled by k: 200
        // with k = 128 gives 25600 / 255 = 100, and k = 255 leaves it as it is.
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

// Returns a calloc'ed buffer of exactly width x height pixels without row padding, which passes to
// the caller. The part of the region outside the picture stays zero; a region wholly outside gives
// null.
template <typename PixelWriter>
unsigned char* copyRegion(JpegThumbImage* image, int x, int y, int width, int height, int outBytes, PixelWriter write) {
    if (width < 1 || height < 1) return nullptr;
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    // Added as long long because x + width can overflow an int.
    const int x1 = std::min<long long>(static_cast<long long>(x) + width, image->outWidth);
    const int y1 = std::min<long long>(static_cast<long long>(y) + height, image->outHeight);
    if (x0 >= x1 || y0 >= y1) return nullptr;
    std::size_t bytes = 0;
    // The limit applies to the size asked for, not to the overlap, because the buffer holds the
    // whole region.
    if (!withinPixelLimit(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height)) ||
        !bufferBytes(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height),
                     static_cast<std::uint64_t>(outBytes), bytes))
        return nullptr;
    auto* buffer = static_cast<unsigned char*>(std::calloc(bytes, 1));
    if (buffer == nullptr) return nullptr;
    const int C = image->components;
    tbb::parallel_for(y0, y1, [&](int row) {
        const unsigned char* in = image->lines[row];
        // For x = -2 and width 5, x0 is 0 and writing starts at the third pixel of the row; the
        // first two stay zero.
        unsigned char* out =
            buffer + (static_cast<std::size_t>(row - y) * width + static_cast<std::size_t>(x0 - x)) * outBytes;
        for (int col = x0; col < x1; ++col, out += outBytes) write(out, in + static_cast<std::size_t>(col) * C);
    });
    return buffer;
}

}  // namespace

namespace jpegthumb {

bool scale(JpegThumbImage* image) {
    // jpegThumbTrim sets this flag too.
    if (image->scaled) return true;
    if (image->outWidth == image->inWidth && image->outHeight == image->inHeight) return true;
    image->scaled = true;
    const int W = image->decodedWidth, H = image->decodedHeight, C = image->components;
    // The picture is never enlarged: 600 asked of a decoded width of 400 gives 400.
    const int outW = std::min(image->outWidth, W), outH = std::min(image->outHeight, H);
    const std::size_t pixelBytes = static_cast<std::size_t>(C);
    const std::size_t rowBytes = static_cast<std::size_t>(W) * pixelBytes;
    std::size_t bufferSize = 0;
    if (!bufferBytes(rowBytes, static_cast<std::uint64_t>(H), 1, bufferSize)) return false;
    try {
        std::vector<unsigned char> first(bufferSize);
        std::vector<unsigned char> second(bufferSize);
        // The axis that shrinks less goes first: 400 x 400 to 300 x 100 has ratios 0.75 and 0.25,
        // so the width does. Equal ratios start with the height.
        const bool widthFirst = static_cast<double>(outW) / W > static_cast<double>(outH) / H;
        if (widthFirst) {
            // The first pass covers all H rows, since the vertical pass draws on them; the second
            // needs only the outW columns now filled.
            runPass({image->pixels, first.data(), H, W, outW, pixelBytes, rowBytes, C});
            // Vertical: lines are columns (one pixel apart), samples are rows.
            runPass({first.data(), second.data(), outW, H, outH, rowBytes, pixelBytes, C});
        } else {
            runPass({image->pixels, first.data(), W, H, outH, rowBytes, pixelBytes, C});
            runPass({first.data(), second.data(), outH, W, outW, pixelBytes, rowBytes, C});
        }
        // The result goes back into pixels at the decoded stride, so the row pointers in lines
        // need no change.
        for (int y = 0; y < outH; ++y)
            std::memcpy(image->pixels + static_cast<std::size_t>(y) * rowBytes,
                        second.data() + static_cast<std::size_t>(y) * rowBytes,
                        static_cast<std::size_t>(outW) * pixelBytes);
    } catch (const std::bad_alloc&) {
        // The copy back comes last, so running out of memory leaves the pixels and the output size
        // as they were.
        return false;
    }
    image->outWidth = outW;
    image->outHeight = outH;
    return true;
}

bool prepare(JpegThumbImage* image) {
    if (!image->decoded) {
        // A decode that failed once is not repeated.
        if (image->decodeAttempted || decode(image, false) != 0) return false;
    }
    return scale(image);
}

}  // namespace jpegthumb

unsigned char* jpegThumbPixelsGet(JpegThumbImage* image, int x, int y, int width, int height) {
    const int code = image->colorspace;
    const int outBytes = bytesPerPixel(code);
    if (outBytes == 0 || !prepare(image)) return nullptr;
    return copyRegion(image, x, y, width, height, outBytes,
                      [code](unsigned char* out, const unsigned char* in) { writePixel(out, in, code); });
}

unsigned char* jpegThumbPixelsGetAsRGB8(JpegThumbImage* image, int x, int y, int width, int height) {
    const int code = image->colorspace;
    // Other layouts are refused because writeRgbPixel would copy their first three bytes as if
    // they were RGB.
    if (code != GRAY8 && code != RGB8 && code != CMYK) return nullptr;
    if (!prepare(image)) return nullptr;
    return copyRegion(image, x, y, width, height, 3,
                      [code](unsigned char* out, const unsigned char* in) { writeRgbPixel(out, in, code); });
}

}  // namespace vusk
