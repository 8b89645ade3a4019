/*
 * Writes each message to std::cout as one line, flushed at once by std::endl.
 */
#include "color/StatusText.h"

#include <iostream>

namespace vusk {

void printNotImplemented(std::string_view signature) { std::cout << signature << " isn't implemented!" << std::endl; }

void printStatusText(std::string_view text) { std::cout << text << std::endl; }

}  // namespace vusk
