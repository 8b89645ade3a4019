#include "core/Guard.h"

#include <iostream>
#include <mutex>

namespace vusk {

void guardMessage(std::string_view signature, std::string_view message) {
    // One lock so that lines from several threads never interleave.
    static std::mutex lock;
    std::lock_guard<std::mutex> guard(lock);
    std::cerr << signature << ' ' << message << std::endl;
}

}  // namespace vusk
