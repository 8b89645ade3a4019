// The readers of packed images and masks on any bytes.
#include <tbb/global_control.h>

#include <cstddef>
#include <cstdint>
#include <iostream>
#include <memory>
#include <vector>

#include "core/ImageCompressor.h"
#include "io/ImageMagickStart.h"

namespace {

// The library accepts packed images up to kMaxPackedPixels, which takes a few
// gigabytes to restore; the fuzzer keeps to sizes its memory limit allows.
constexpr std::uint64_t kFuzzedPixels = std::uint64_t(1) << 22;

std::uint32_t u32At(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The fuzzers run side by side, one core each; the library's parallel
    // loops run on the calling thread.
    static tbb::global_control oneThread(tbb::global_control::max_allowed_parallelism, 1);
    std::cerr.rdbuf(nullptr);  // guard messages
    vusk::initImageMagick();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<unsigned char> bytes(data, data + size);
    std::shared_ptr<vusk::ImageDataFloat> mask;
    vusk::ImageCompressorProxy::uncompressMask(bytes, mask);
    if (size >= vusk::kPackedImageHeaderSize && std::uint64_t(u32At(data)) * u32At(data + 4) <= kFuzzedPixels)
        vusk::uncompressImageData(bytes);
    return 0;
}
