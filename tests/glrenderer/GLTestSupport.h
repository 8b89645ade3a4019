// What the renderer's tests share: the error lines the log receives while a
// piece of code runs, and a fake GL platform whose few commands record their
// calls, so the loader and the guards can be shown without a GL library.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "glrenderer/GLLoader.h"

namespace vusk::test {

// The lines the process log prints while body runs.
std::vector<std::string> logLinesOf(const std::function<void()>& body);
// True when one of the lines holds text.
bool anyLineHas(const std::vector<std::string>& lines, const std::string& text);

struct FakeGL {
    bool libraryOpens = true;
    bool hasGetIntegerv = true;
    // What glGetIntegerv reports; a context too old for the queries leaves them unset.
    bool knowsVersionQueries = true;
    int major = 4;
    int minor = 1;
    // What glGetError returns, in order, then 0.
    std::deque<unsigned> queuedErrors;
    // Commands answered by the context lookup instead of the library.
    std::vector<std::string> fromContext;
    // Every call of a fake command other than glGetIntegerv and glGetError.
    std::vector<std::string> calls;
};

// The fake the platform below answers from; reset it before each use.
FakeGL& fakeGL();
GLPlatform fakeGLPlatform();
// The command the fake context lookup (true) or library (false) gives for name.
GLProc fakeCommand(const char* name, bool fromContext);

}  // namespace vusk::test
