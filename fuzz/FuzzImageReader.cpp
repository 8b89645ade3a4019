// Opening an image from a memory buffer, on any bytes.
#include <tbb/global_control.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "reader/ImageReader.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The fuzzers run side by side, one core each; the library's parallel
    // loops run on the calling thread.
    static tbb::global_control oneThread(tbb::global_control::max_allowed_parallelism, 1);
    // The codec's limits come from the policy file beside this program's
    // source, read before the codec library starts (at the first open).
    setenv("MAGICK_CONFIGURE_PATH", VUSK_FUZZ_CODEC_POLICY_DIR, 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vusk::ImageReader::open(data, size);
    return 0;
}
