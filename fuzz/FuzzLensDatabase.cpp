// The lens-database parser on any bytes; the records it keeps are walked.
#include <cstddef>
#include <cstdint>

#include "profiles/LensDatabase.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vusk::LensDatabase database;
    vusk::parseLensDatabase(data, size, database);
    for (const auto& [key, profile] : database.profiles) {
        if (!profile) __builtin_trap();
        for (const auto& frame : profile->frames)
            if (!frame) __builtin_trap();
    }
    return 0;
}
