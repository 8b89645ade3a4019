// LibRaw's open and unpack of any bytes, as the raw reader takes a file: the
// library's own check of the DNG tags first (a file it refuses never reaches
// LibRaw), then the open, the reader's check that the sensor data lie inside
// the file, and the unpack.
#include <libraw/libraw.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "FuzzFile.h"
#include "io/ImageReaderTypes.h"
#include "raw/DngTagCheck.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vusk::fuzz::runOnOneCoreQuietly();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const vusk::fuzz::InputFile file("fuzz.dng");
    const std::string& path = file.write(data, size);
    if (!vusk::dngFileTagProblem(path).empty()) return 0;
    const auto raw = std::make_unique<LibRaw>(0);
    raw->set_dataerror_handler([](void*, const char*, const int) {}, nullptr);
    if (raw->open_file(path.c_str(), vusk::kRawBufferedStreamLimit) != LIBRAW_SUCCESS) return 0;
    const libraw_internal_data_t* internal = raw->get_internal_data_pointer();
    if (internal->internal_data.input) {
        const INT64 fileSize = internal->internal_data.input->size();
        const INT64 offset = internal->unpacker_data.data_offset;
        if (offset >= fileSize || offset + static_cast<INT64>(internal->unpacker_data.data_size) > fileSize) return 0;
    }
    raw->unpack();
    return 0;
}
