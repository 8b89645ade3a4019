// The OpenCL C texts carried inside the library, by source name
// ("saturation.cl_source"). Each kernel file registers its text while the
// library loads, as effects do, so a new OpenCL user adds a file and edits
// no list:
//
//   [[maybe_unused]] const bool kRegistered = registerKernelSource("name.cl_source", R"CLC(...)CLC");
//
// Names are compared exactly, case included.
#pragma once

#include <cstddef>

namespace vusk {

// Keeps the first text registered under a name; the text must outlive the
// program (a string literal). Returns true when this call registered it.
bool registerKernelSource(const char* name, const char* text);

// The text of the source, or null when none has that name; length gets the
// text's byte count (0 when none).
const char* findKernelSource(const char* name, std::size_t& length);

}  // namespace vusk
