// Opening an image from a memory buffer, on any bytes.
#include <cstddef>
#include <cstdint>

#include "io/ImageReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vusk::ImageReader::open(data, size);
    return 0;
}
