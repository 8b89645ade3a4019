// The OpenGL loader on this system: dlopen of the GL library and the lookup
// of the current EGL or GLX context, behind GLPlatform so tests can replace
// them.
#include "glrenderer/GLLoader.h"

#include <dlfcn.h>

#include <algorithm>

#include "frame/Log.h"

namespace vusk {

namespace gl {
// Names and entries both follow the order of VUSK_GL_COMMANDS, so entry i holds the address for
// name i. The loading loop relies on this match.
const char* const kCommandNames[kCommandCount] = {
#define VUSK_GL_COMMAND_NAME(name, type) #name,
    VUSK_GL_COMMANDS(VUSK_GL_COMMAND_NAME)
#undef VUSK_GL_COMMAND_NAME
};
GLProc entries[kCommandCount] = {};
}  // namespace gl

namespace {

constexpr int GL_MAJOR_VERSION_QUERY = 0x821B;
constexpr int GL_MINOR_VERSION_QUERY = 0x821C;

// Loader state for the process. Like the GL calls themselves it is used from
// the thread that holds the context, so it takes no lock.
GLPlatform g_platform{};
// Stays set when clearLoaderState runs, so getGLProcAddress can still look names up after a load
// that was refused for its version.
void* g_library = nullptr;
bool g_loaded = false;
int g_major = 0;
int g_minor = 0;

// Clears the entries together with the version, so a refused load does not leave addresses beside
// a version of 0.0.
void clearLoaderState() {
    std::fill(std::begin(gl::entries), std::end(gl::entries), nullptr);
    g_loaded = false;
    g_major = 0;
    g_minor = 0;
}

GLProc symbolAsProc(void* symbol) { return reinterpret_cast<GLProc>(symbol); }

// RTLD_NODELETE keeps the library mapped for the whole process: the GL
// library's own exit handlers may still run after ours, so it is never closed.
void* openSystemGLLibrary() {
    // Only a successful open is remembered; after a failure the next call tries both names again.
    static void* library = nullptr;
    if (library) return library;
    // libOpenGL.so.0 carries the GL commands without a window system; libGL.so.1, which also
    // brings GLX, is the fallback.
    for (const char* name : {"libOpenGL.so.0", "libGL.so.1"}) {
        library = dlopen(name, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (library) break;
    }
    return library;
}

// A window-system library the host has loaded already; none is loaded here,
// since no context of it can be current otherwise.
void* loadedLibrary(const char* name) { return dlopen(name, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD | RTLD_NODELETE); }

// Asks EGL first, then GLX, and uses the lookup of the first one that has a context current on
// this thread. Null sends getGLProcAddress on to the library's own symbols.
GLProc systemContextLookup(const char* name) {
    using CurrentContext = void* (*)();
    using Lookup = GLProc (*)(const char*);
    if (void* egl = loadedLibrary("libEGL.so.1")) {
        auto current = reinterpret_cast<CurrentContext>(dlsym(egl, "eglGetCurrentContext"));
        auto lookup = reinterpret_cast<Lookup>(dlsym(egl, "eglGetProcAddress"));
        // Once EGL has a current context its answer is final: a null from its lookup does not lead
        // on to GLX, whose addresses would belong to another binding.
        if (current && lookup && current()) return lookup(name);
    }
    if (void* glx = loadedLibrary("libGL.so.1")) {
        auto current = reinterpret_cast<CurrentContext>(dlsym(glx, "glXGetCurrentContext"));
        auto lookup = reinterpret_cast<Lookup>(dlsym(glx, "glXGetProcAddressARB"));
        if (current && lookup && current()) return lookup(name);
    }
    return nullptr;
}

GLProc systemLibrarySymbol(void* library, const char* name) { return symbolAsProc(dlsym(library, name)); }

}  // namespace

GLPlatform systemGLPlatform() { return GLPlatform{openSystemGLLibrary, systemContextLookup, systemLibrarySymbol}; }

int loadOpenGL() { return loadOpenGL(systemGLPlatform()); }

int loadOpenGL(const GLPlatform& platform) {
    // The old entries go first, so even a load that finds no library leaves none from an earlier
    // context behind.
    clearLoaderState();
    void* library = platform.openLibrary ? platform.openLibrary() : nullptr;
    if (!library) return kGLNoLibrary;
    // getGLProcAddress reads both of these globals, so they must be set before the loop that fills
    // the entries.
    g_platform = platform;
    g_library = library;
    for (std::size_t i = 0; i < gl::kCommandCount; ++i) gl::entries[i] = getGLProcAddress(gl::kCommandNames[i]);
    // Without this command the version cannot be queried, so the other addresses found are dropped
    // as well.
    if (!gl::entries[gl::glGetIntegerv]) {
        clearLoaderState();
        return kGLNoGetIntegerv;
    }
    // A context older than 3.0 does not know these queries and leaves 0.
    GLint major = 0;
    GLint minor = 0;
    // The first real GL call of the load: the caller's context must already be current on this
    // thread.
    VUSK_GL(glGetIntegerv)(GL_MAJOR_VERSION_QUERY, &major);
    VUSK_GL(glGetIntegerv)(GL_MINOR_VERSION_QUERY, &minor);
    // The 0 left by an older context is refused here too, and its entries are cleared before
    // returning.
    if (major < 3) {
        clearLoaderState();
        return kGLVersionTooOld;
    }
    g_major = major;
    g_minor = minor;
    // Set only after every check has passed; until then checkGLError returns without calling GL.
    g_loaded = true;
    return kGLLoaded;
}

bool isOpenGLLoaded() { return g_loaded; }

// Compares with the version of the last successful load. With 4.1 loaded, 3.3 is supported because
// 4 exceeds 3, while 4.3 is not because minor 1 is below 3. Before a load the stored version is
// 0.0, so the answer is false.
bool isOpenGLVersionSupported(int major, int minor) {
    if (major < 3) return false;
    if (g_major == major) return g_minor >= minor;
    return g_major >= major;
}

GLProc getGLProcAddress(const char* name) {
    if (!name || !g_library) return nullptr;
    // The context's lookup comes first because it can return extension commands that the library
    // does not export. A non-null address is no proof of support, since EGL and GLX may return one
    // for a command the context lacks.
    if (g_platform.contextLookup) {
        if (GLProc proc = g_platform.contextLookup(name)) return proc;
    }
    return g_platform.librarySymbol ? g_platform.librarySymbol(g_library, name) : nullptr;
}

void checkGLError(const char* file, int line) {
    if (!g_loaded) return;
    // GL may hold several error flags and each glGetError call returns and clears one, so the loop
    // reads until it gets 0.
    for (GLenum code = VUSK_GL(glGetError)(); code != 0; code = VUSK_GL(glGetError)())
        LogError("GL_%s - %s:%d", glErrorName(code), file, line);
}

// Returns string literals, so the caller frees nothing; the debug name functions below do the
// same.
const char* glErrorName(unsigned code) {
    switch (code) {
        case 0: return "GL_NO_ERROR";
        case 0x0500: return "GL_INVALID_ENUM";
        case 0x0501: return "GL_INVALID_VALUE";
        case 0x0502: return "GL_INVALID_OPERATION";
        case 0x0503: return "GL_STACK_OVERFLOW";
        case 0x0504: return "GL_STACK_UNDERFLOW";
        case 0x0505: return "GL_OUT_OF_MEMORY";
        case 0x0506: return "GL_INVALID_FRAMEBUFFER_OPERATION";
        default: return "unknown error code";
    }
}

const char* debugSourceName(unsigned source) {
    switch (source) {
        case 0x8246: return "DEBUG_SOURCE_API";
        case 0x8247: return "DEBUG_SOURCE_WINDOW_SYSTEM";
        case 0x8248: return "DEBUG_SOURCE_SHADER_COMPILER";
        case 0x8249: return "DEBUG_SOURCE_THIRD_PARTY";
        case 0x824A: return "DEBUG_SOURCE_APPLICATION";
        case 0x824B: return "DEBUG_SOURCE_OTHER";
        default: return "(undefined)";
    }
}

const char* debugTypeName(unsigned type) {
    switch (type) {
        case 0x824C: return "DEBUG_TYPE_ERROR";
        case 0x824D: return "DEBUG_TYPE_DEPRECATED_BEHAVIOR";
        case 0x824E: return "DEBUG_TYPE_UNDEFINED_BEHAVIOR";
        case 0x824F: return "DEBUG_TYPE_PORTABILITY";
        case 0x8250: return "DEBUG_TYPE_PERFORMANCE";
        case 0x8251: return "DEBUG_TYPE_OTHER";
        case 0x8268: return "DEBUG_TYPE_MARKER";
        case 0x8269: return "DEBUG_TYPE_PUSH_GROUP";
        case 0x826A: return "DEBUG_TYPE_POP_GROUP";
        default: return "(undefined)";
    }
}

const char* debugSeverityName(unsigned severity) {
    switch (severity) {
        case 0x9146: return "DEBUG_SEVERITY_HIGH";
        case 0x9147: return "DEBUG_SEVERITY_MEDIUM";
        case 0x9148: return "DEBUG_SEVERITY_LOW";
        case 0x826B: return "DEBUG_SEVERITY_NOTIFICATION";
        default: return "(undefined)";
    }
}

void glDebugMessageHandler(unsigned source, unsigned type, unsigned id, unsigned severity, int /*length*/,
                           const char* message, const void* /*userParam*/) {
    // Drops notifications and low severity; high, medium and unrecognised severities go on to the
    // log.
    if (severity == 0x826B || severity == 0x9148) return;
    LogError("Type: %s; Source: %s; ID: %d; Severity : %s\n", debugTypeName(type), debugSourceName(source),
             static_cast<int>(id), debugSeverityName(severity));
    LogError("Message : %s\n", message ? message : "");
}

}  // namespace vusk
