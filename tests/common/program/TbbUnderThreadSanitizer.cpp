// Debian's libtbb is not built with ThreadSanitizer, so the hand-off of work
// between its worker threads is invisible to it and every parallel loop would
// be reported as racy. Under ThreadSanitizer the test programs therefore run
// TBB loops on the calling thread, and reports from inside libtbb itself are
// suppressed; the races the concurrency tests look for are between the
// library's own threads, locks and atomics.
#if defined(__SANITIZE_THREAD__)
#include <tbb/global_control.h>

extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:libtbb.so.12\n"
           "race:libtbb.so.12\n";
}

namespace {
const tbb::global_control kOneWorker(tbb::global_control::max_allowed_parallelism, 1);
}
#endif
