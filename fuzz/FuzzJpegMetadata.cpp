// The walk over a JPEG's header that decides whether its metadata needs
// exiv2, on any bytes; a file it answers is given its record without exiv2.
#include <cstddef>
#include <cstdint>

#include "FuzzFile.h"
#include "io/ExifReader.h"
#include "io/JpegStream.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vusk::fuzz::runOnOneCoreQuietly();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const vusk::fuzz::InputFile input("input.jpg");
    const std::string& path = input.write(data, size);
    // Only the answered files: exiv2's own reading of the rest is not this
    // target's to fuzz.
    if (vusk::jpegCarriesNoMetadata(path) && !vusk::getMetadata(path)) __builtin_trap();
    return 0;
}
