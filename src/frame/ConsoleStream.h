// The library's diagnostic console: the OpenCL and tiled-processing code
// writes its progress lines here. The stream starts muted and nothing in the
// library unmutes it, so whole output chains are discarded in normal runs; a
// developer (or a test) clears the flag to see them on the standard output.
#pragma once

#include <iostream>

namespace vusk {

struct ConsoleStream {
    bool muted = true;

    template <typename T>
    ConsoleStream& operator<<(const T& value) {
        if (!muted) std::cout << value;
        return *this;
    }
};

extern ConsoleStream consoleStream;

}  // namespace vusk
