// The own DNG reader on any bytes: the tag parse and the whole rendering. Only the reader's documented errors may leave
// it.
#include <cstddef>
#include <cstdint>

#include "formats/TiffReader.h"
#include "FuzzFile.h"
#include "raw/DngImageRead.h"
#include "raw/DngNegative.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vusk::fuzz::runOnOneCoreQuietly();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const vusk::fuzz::InputFile file("fuzz.dng");
    const std::string& path = file.write(data, size);
    try {
        vusk::openDngNegative(path);
    } catch (const vusk::DngFormatError&) {
    } catch (const vusk::TiffError&) {
    }
    vusk::dngImageRead(path);
    return 0;
}
