// The OpenCL C texts carried inside the library, in a table of named rows
// closed by a row with a null name. Each kernel file registers its rows while
// the library loads, as effects register themselves, so a new OpenCL user adds
// a file and edits no list:
//
//   [[maybe_unused]] const bool kRegistered = registerKernelSource("name.cl_source", R"CLC(...)CLC");
//
// Rows stand in the order of their names compared without case, as a listing
// of the files would show them. The table closes when it is first read, so
// every reader sees it whole and unchanging. Names are compared exactly, case
// included.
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

// Adds a row of that name with the text, which must outlive the program (a
// string literal, or a string composed while the library loads), and the
// options its program is built with (one source serves several rows with
// -D options). Returns false, changing nothing, when the name has a row
// already or the table has been read.
bool registerKernelSource(const char* name, const char* text, const char* buildOptions = "");

// The text of the source, or null when no row has that name; length gets
// the text's byte count (0 when none).
const char* findKernelSource(const char* name, std::size_t& length);

// The build options registered with the source; empty for an unknown name.
const char* kernelSourceBuildOptions(const char* name);

}  // namespace vusk
