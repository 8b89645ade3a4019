// The renderer's OpenGL loader and error reporting. The library is not linked
// against OpenGL: loadOpenGL opens the system's GL library, resolves every
// core command into one process-wide entry table, and reads the version of
// the context current on the calling thread. Every GL call of the renderer
// goes through that table (VUSK_GL); before a successful load the table is
// empty and callers must not call through it (isOpenGLLoaded).
#pragma once

#include <cstddef>

#include "glrenderer/GLCommands.h"

namespace vusk {

using GLProc = void (*)();

namespace gl {
// One index per command of the entry table, in table order.
enum Command : std::size_t {
#define VUSK_GL_COMMAND_INDEX(name, type) name,
    VUSK_GL_COMMANDS(VUSK_GL_COMMAND_INDEX)
#undef VUSK_GL_COMMAND_INDEX
};
inline constexpr std::size_t kCommandCount = VUSK_GL_COMMAND_COUNT;

// The commands' names in table order.
extern const char* const kCommandNames[kCommandCount];
// The entry table; an entry stays null when no lookup found its name.
extern GLProc entries[kCommandCount];

// The function-pointer type of each command.
namespace type {
#define VUSK_GL_COMMAND_TYPE(name, pfn) using name = pfn;
VUSK_GL_COMMANDS(VUSK_GL_COMMAND_TYPE)
#undef VUSK_GL_COMMAND_TYPE
}  // namespace type
}  // namespace gl

// A GL command through the entry table: VUSK_GL(glGetError)().
#define VUSK_GL(name) (reinterpret_cast<::vusk::gl::type::name>(::vusk::gl::entries[::vusk::gl::name]))

// The platform calls of the loader, replaceable so the result codes can be
// shown without a GL library. openLibrary returns the GL library's handle
// or null; contextLookup asks the current context for a name (it may be
// null when no context lookup is known); librarySymbol asks the library.
struct GLPlatform {
    void* (*openLibrary)();
    GLProc (*contextLookup)(const char* name);
    GLProc (*librarySymbol)(void* library, const char* name);
};

// The platform of this system: "libOpenGL.so.0", else "libGL.so.1", opened
// once per process and kept (never closed, since the GL library's own exit
// handlers may still run after ours); the context lookup is eglGetProcAddress
// when an EGL context is current, glXGetProcAddressARB when a GLX one is.
GLPlatform systemGLPlatform();

// Result codes of loadOpenGL.
inline constexpr int kGLLoaded = 0;
inline constexpr int kGLNoGetIntegerv = -1;
inline constexpr int kGLNoLibrary = -2;
inline constexpr int kGLVersionTooOld = -3;

// Resolves every command (context lookup first, library second) and reads
// the context version; returns one of the codes above. A failed load leaves
// the table empty and the version zero, and may be tried again.
int loadOpenGL();
int loadOpenGL(const GLPlatform& platform);
// True after a load that returned kGLLoaded.
bool isOpenGLLoaded();

// Compares a requested version with the version the last load read; a
// requested major below 3 is never supported.
bool isOpenGLVersionSupported(int major, int minor);
// The answer of the current platform's lookups for name, null when neither
// finds it (or before any library was opened).
GLProc getGLProcAddress(const char* name);

// Drains the GL error queue into the log, one "GL_%s - %s:%d" line per
// queued error with the file and line of the check. Does nothing before a
// successful load.
void checkGLError(const char* file, int line);
#define VUSK_CHECK_GL() ::vusk::checkGLError(__FILE__, __LINE__)

// The name of a GL error code, "unknown error code" for any other value.
const char* glErrorName(unsigned code);

// A debug-output callback: drops low and notification severities and logs
// the rest in two lines. Nothing registers it.
void glDebugMessageHandler(unsigned source, unsigned type, unsigned id, unsigned severity, int length,
                           const char* message, const void* userParam);
// The handler's names, "(undefined)" for any other value.
const char* debugSourceName(unsigned source);
const char* debugTypeName(unsigned type);
const char* debugSeverityName(unsigned severity);

}  // namespace vusk
