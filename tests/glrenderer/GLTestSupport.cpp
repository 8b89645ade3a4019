/*
 * Gives tests a way to capture log output and a fake GL platform that needs no driver. Tests set
 * the fields of one shared FakeGL object, and the platform's lookups read them to decide which
 * commands exist and where they are found. The stubs handed out note most calls in that object,
 * which lasts for the whole process, so its state carries over between tests unless reset.
 */
#include "GLTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>

#include "frame/Log.h"

namespace vusk::test {

// The log is opened before the capture and shut down after it, so only what is printed while body
// runs is returned. GoogleTest allows one stdout capture at a time, so body must not call this
// function itself.
std::vector<std::string> logLinesOf(const std::function<void()>& body) {
    processLog().Initialize();
    processLog().CreateDebugOutputStream();
    testing::internal::CaptureStdout();
    body();
    const std::string out = testing::internal::GetCapturedStdout();
    processLog().Shutdown();
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

bool anyLineHas(const std::vector<std::string>& lines, const std::string& text) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

FakeGL& fakeGL() {
    static FakeGL fake;
    return fake;
}

namespace {

// Only the address matters: it serves as the handle of the fake library.
int g_libraryHandle = 0;

void record(const char* name) { fakeGL().calls.emplace_back(name); }

void fakeGetIntegerv(GLenum query, GLint* value) {
    // Leaves the caller's value untouched, as GL does for a query it does not know.
    if (!fakeGL().knowsVersionQueries) return;
    if (query == 0x821B) *value = fakeGL().major;
    if (query == 0x821C) *value = fakeGL().minor;
}
// A separate function with its own address, so a test can tell a context lookup from a library
// lookup.
void fakeGetIntegervOfContext(GLenum query, GLint* value) { fakeGetIntegerv(query, value); }
// Hands out queued codes oldest first, then 0, so loops that drain errors end.
GLenum fakeGetError() {
    if (fakeGL().queuedErrors.empty()) return 0;
    const unsigned code = fakeGL().queuedErrors.front();
    fakeGL().queuedErrors.pop_front();
    return code;
}
void fakeGenNames(GLsizei n, GLuint* names) {
    record("glGen*");
    // Every name is 7, so a request for three gives 7, 7, 7.
    for (GLsizei i = 0; i < n; ++i) names[i] = 7;
}
void fakeBind(GLenum, GLuint) { record("glBind*"); }
void fakeDelete(GLsizei, const GLuint*) { record("glDelete*"); }
void fakeTexParameteri(GLenum, GLenum, GLint) { record("glTexParameteri"); }
void fakeBufferData(GLenum, GLsizeiptr, const void*, GLenum) { record("glBufferData"); }
void fakeTexImage2D(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*) {
    record("glTexImage2D");
}
void fakeTexSubImage2D(GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, const void*) {
    record("glTexSubImage2D");
}

template <typename F>
GLProc proc(F f) {
    // The pointer must be cast back to the stub's own type before a call, so stub signatures have
    // to match the GL commands.
    return reinterpret_cast<GLProc>(f);
}

}  // namespace

GLProc fakeCommand(const char* name, bool fromContext) {
    const auto& context = fakeGL().fromContext;
    // Each name is found in one place only. With glBindBuffer listed in fromContext, the context
    // lookup returns the stub and the library lookup null; unlisted names behave the other way
    // round.
    if (fromContext != (std::find(context.begin(), context.end(), name) != context.end())) return nullptr;
    const std::string n = name;
    if (n == "glGetIntegerv")
        return fakeGL().hasGetIntegerv ? proc(fromContext ? fakeGetIntegervOfContext : fakeGetIntegerv) : nullptr;
    if (n == "glGetError") return proc(fakeGetError);
    if (n == "glGenBuffers" || n == "glGenTextures" || n == "glGenVertexArrays") return proc(fakeGenNames);
    if (n == "glBindBuffer" || n == "glBindTexture") return proc(fakeBind);
    if (n == "glDeleteBuffers" || n == "glDeleteVertexArrays") return proc(fakeDelete);
    if (n == "glTexParameteri") return proc(fakeTexParameteri);
    if (n == "glBufferData") return proc(fakeBufferData);
    if (n == "glTexImage2D") return proc(fakeTexImage2D);
    if (n == "glTexSubImage2D") return proc(fakeTexSubImage2D);
    return nullptr;
}

// The lambdas read fakeGL() when called, so changes made after the platform is built still take
// effect.
GLPlatform fakeGLPlatform() {
    return GLPlatform{
        []() -> void* { return fakeGL().libraryOpens ? &g_libraryHandle : nullptr; },
        [](const char* name) { return fakeCommand(name, true); },
        [](void* library, const char* name) {
            return library == &g_libraryHandle ? fakeCommand(name, false) : nullptr;
        },
    };
}

}  // namespace vusk::test
