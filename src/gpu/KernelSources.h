// The OpenCL C texts carried inside the library, in a table of fifteen named
// rows closed by a row with a null name. Each kernel file fills its row while
// the library loads, as effects register themselves, so a new OpenCL user adds
// a file and edits no list:
//
//   [[maybe_unused]] const bool kRegistered = registerKernelSource("name.cl_source", R"CLC(...)CLC");
//
// A row whose text has not been registered answers like an unknown name.
// Names are compared exactly, case included.
#pragma once

#include <cstddef>

namespace vusk {

struct KernelSource {
    const char* name;
    const char* text;
    std::size_t length;
};

// The rows in table order, the last one with a null name.
const KernelSource* kernelSources();

// Fills the row of that name with the text, which must outlive the program (a
// string literal). Returns false, changing nothing, when no row has the name
// or the row already has a text.
bool registerKernelSource(const char* name, const char* text);

// The text of the source, or null when no row has that name (or its row has
// no text yet); length gets the text's byte count (0 when none).
const char* findKernelSource(const char* name, std::size_t& length);

}  // namespace vusk
