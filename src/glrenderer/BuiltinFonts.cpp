#include "glrenderer/BuiltinFonts.h"

#include <cstring>

namespace vusk {

// Written at build time from the font file (cmake/EmbedFile.cmake).
extern const unsigned char kBuiltinFontRegular[];
extern const std::size_t kBuiltinFontRegularSize;

const unsigned char* findBuiltinFont(const char* name, std::size_t* size) {
    // The size lives in another file, so the table is built on first use and
    // never read before it is filled. DejaVu Sans stands in under the name the
    // overlay asks for.
    static const BuiltinFontEntry kBuiltinFonts[] = {
        {"Helvetica.ttc", kBuiltinFontRegular, kBuiltinFontRegularSize},
        {nullptr, nullptr, 0},
    };
    for (const BuiltinFontEntry* row = kBuiltinFonts; name && row->name; ++row)
        if (std::strcmp(row->name, name) == 0) {
            if (size) *size = row->size;
            return row->data;
        }
    if (size) *size = 0;
    return nullptr;
}

}  // namespace vusk
