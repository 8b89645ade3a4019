#include "frame/ConsoleStream.h"

namespace vusk {

ConsoleStream consoleStream;

}  // namespace vusk
