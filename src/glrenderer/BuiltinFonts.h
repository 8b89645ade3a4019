// The font files carried inside the library, so the debug overlay draws text
// without reading anything from disk.
#pragma once

#include <cstddef>

namespace vusk {

// One row of the built-in font table; the table ends with a row whose name is null.
struct BuiltinFontEntry {
    const char* name;
    const unsigned char* data;
    std::size_t size;
};

// The bytes of the built-in font file called `name` (compared exactly, with
// case) and their count in *size; null and 0 when no row has that name.
const unsigned char* findBuiltinFont(const char* name, std::size_t* size);

}  // namespace vusk
