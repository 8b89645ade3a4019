/*
 * Detects the processor's widest path once and, on every call, returns the lower of that and a
 * process-wide atomic cap.
 */
#include "filters/VectorPaths.h"

#include <atomic>

namespace vusk {

namespace {

VectorPath widestSupported() {
#if defined(__x86_64__) && defined(__GNUC__)
    if (__builtin_cpu_supports("avx2")) return VectorPath::Avx2;
#endif
    return VectorPath::Plain;
}

std::atomic<VectorPath> cap{VectorPath::Avx2};

}  // namespace

VectorPath activeVectorPath() {
    static const VectorPath widest = widestSupported();
    const VectorPath limit = cap.load(std::memory_order_relaxed);
    // Relies on the enumerators being declared from narrowest to widest.
    return widest < limit ? widest : limit;
}

VectorPath limitVectorPath(VectorPath newCap) { return cap.exchange(newCap); }

}  // namespace vusk
