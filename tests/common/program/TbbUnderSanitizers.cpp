// libtbb takes its task objects from libtbbmalloc when it can load it. That
// allocator's memory is invisible to the sanitizers: under AddressSanitizer a
// task still queued when the program ends (one whose work a waiter has already
// done) holds the only reference to its job from memory the leak checker does
// not scan, and is reported as a leak now and then; under ThreadSanitizer a
// block freed by a finished thread goes to the next thread without any call
// it sees, so the task's constructor, inlined into the library, looks like a
// write racing with the dead thread's. Refusing that one library makes libtbb
// fall back to the intercepted malloc and free.
#include "core/Sanitizers.h"

#if defined(VUSK_ADDRESS_SANITIZER) || defined(VUSK_THREAD_SANITIZER)
#include <cstring>

#include <dlfcn.h>

extern "C" void* dlopen(const char* file, int mode) {
    if (file != nullptr && std::strstr(file, "libtbbmalloc") != nullptr) return nullptr;
    using Open = void* (*)(const char*, int);
    static const Open next = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "dlopen"));
    return next(file, mode);
}
#endif

// Under ThreadSanitizer the test programs run on a build of the machine's
// own libtbb with ThreadSanitizer (scripts/tsan-tbb), whose hand-offs of work
// between its threads the sanitizer sees: the parallel loops run on real
// threads, at least four of them even on a smaller machine, and a race
// between two of a loop's threads is reported like any other.
#if defined(VUSK_THREAD_SANITIZER)
#include <tbb/global_control.h>
#include <tbb/info.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

// The system's libtbb, loaded in place of the instrumented one (a program
// started without the build's library path), would bury every report worth
// having under false ones: the program stops at once instead.
bool instrumentedTbbLoaded() {
    Dl_info where{};
    if (dladdr(reinterpret_cast<const void*>(&tbb::detail::r1::max_concurrency), &where) == 0 || !where.dli_fname)
        return false;
    const bool instrumented = std::strncmp(where.dli_fname, "/usr/", 5) != 0;
    if (!instrumented)
        std::fprintf(stderr, "libtbb at %s is not built with ThreadSanitizer (scripts/tsan-tbb builds one)\n",
                     where.dli_fname);
    return instrumented;
}

const bool kTbbChecked = instrumentedTbbLoaded() || (std::exit(1), false);
const tbb::global_control kAtLeastFourThreads(tbb::global_control::max_allowed_parallelism,
                                              std::max(4, tbb::info::default_concurrency()));

}  // namespace
#endif
