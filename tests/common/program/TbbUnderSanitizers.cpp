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
    if (file != nullptr && std::strstr(file, "libtbbmalloc") != nullptr)
        return nullptr;
    using Open = void* (*)(const char*, int);
    static const Open next = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "dlopen"));
    return next(file, mode);
}
#endif

// Debian's libtbb is not built with ThreadSanitizer, so the hand-off of work
// between its worker threads is invisible to it and every parallel loop would
// be reported as racy. Under ThreadSanitizer the test programs therefore run
// TBB loops on the calling thread, and reports from inside libtbb itself are
// suppressed; the races the concurrency tests look for are between the
// library's own threads, locks and atomics.
#if defined(VUSK_THREAD_SANITIZER)
#include <tbb/global_control.h>

extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:libtbb.so.12\n"
           "race:libtbb.so.12\n";
}

namespace {
const tbb::global_control kOneWorker(tbb::global_control::max_allowed_parallelism, 1);
}
#endif
