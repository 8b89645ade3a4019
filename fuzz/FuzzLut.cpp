// The LUT file readers on any bytes: the first byte picks the format (low two
// bits) and flat mode (bit 2), the rest is the file. A table that reads
// becomes a mapper, which maps one colour. Nothing may be thrown.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "formats/LUTReaders.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static const char* const kNames[] = {"fuzz.cube", "fuzz.3dl", "fuzz.csp", "fuzz.look"};
    const auto reader = vusk::makeLUTReader(kNames[data[0] & 3]);
    reader->flatMode = (data[0] & 4) != 0;
    std::istringstream in(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    reader->read(in);
    if (reader->flatMode) {
        if (reader->status == vusk::LUTReadStatus::Ok && reader->is3D) {
            const std::size_t n = static_cast<std::size_t>(reader->flatSize);
            if (reader->flatTable.size() != n * n * n) __builtin_trap();
        }
        return 0;
    }
    if (const auto mapper = vusk::takeLUTMapper(*reader)) mapper->map({0.25f, 0.5f, 0.75f});
    std::ostringstream out;
    reader->write(out);
    return 0;
}
