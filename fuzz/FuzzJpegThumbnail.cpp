// The JPEG thumbnail codec on any bytes: open, scaled decode, pixel copies,
// encode into memory and trim.
#include <tbb/global_control.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/ImageCompressor.h"
#include "io/JpegThumbnailCodec.h"

namespace {

// Headers up to the library's limit open; the fuzzer decodes only what its
// memory limit and speed allow (a megapixel decodes in a fraction of a second
// under the sanitizers).
constexpr std::uint64_t kFuzzedPixels = std::uint64_t(1) << 20;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The fuzzers run side by side, one core each; the library's parallel
    // loops run on the calling thread.
    static tbb::global_control oneThread(tbb::global_control::max_allowed_parallelism, 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // The first byte picks the operation and layout; the rest is the file.
    const unsigned choice = data[0];
    vusk::JpegThumbImage* image = vusk::jpegThumbOpenMemory(data + 1, size - 1);
    if (image == nullptr) return 0;
    int width = 0, height = 0;
    vusk::jpegThumbSizeGet(image, &width, &height);
    if (std::uint64_t(width) * std::uint64_t(height) <= kFuzzedPixels) {
        const int divisor = 1 + static_cast<int>(choice & 7);
        vusk::jpegThumbDecodeBoundsSet(image, width / 4, height / 4, width / divisor, height / divisor);
        vusk::jpegThumbDecodeColorspaceSet(image, static_cast<int>((choice >> 3) & 7));
        if (choice & 0x80) {
            unsigned char* out = nullptr;
            std::size_t outSize = 0;
            vusk::jpegThumbMemoryOutputSet(image, &out, &outSize);
            if (choice & 0x40)
                vusk::jpegThumbTrim(image);
            else
                vusk::jpegThumbEncode(image);
            std::free(out);
        }
        vusk::jpegThumbPixelsFree(vusk::jpegThumbPixelsGetAsRGB8(image, -3, 2, width + 5, height));
        vusk::jpegThumbPixelsFree(vusk::jpegThumbPixelsGet(image, 0, 0, width, height));
    }
    vusk::JpegThumbInfo info;
    vusk::jpegThumbThumbnailCommentsGet(image, &info);
    vusk::jpegThumbClose(image);
    return 0;
}
