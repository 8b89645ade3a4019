// The lens-correction data of a RAF container on any bytes.
#include <cstddef>
#include <cstdint>

#include "FuzzFile.h"
#include "io/ImageMetadata.h"
#include "raw/FujifilmLensCorrection.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vusk::fuzz::runOnOneCoreQuietly();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const vusk::fuzz::InputFile file("fuzz.raf");
    vusk::SarvikExifData record;
    vusk::readFujifilmLensCorrection(record, file.write(data, size));
    return 0;
}
