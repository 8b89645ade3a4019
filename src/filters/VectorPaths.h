// Run-time choice of the filters' vector paths. The library is built for the
// baseline x86-64 (SSE2); a few loops that gain from wider vectors are
// compiled a second time for AVX2 and picked when the processor has it.
// A vector path computes exactly what its plain twin computes, the same
// operations in the same order and without fused multiply-adds, so results
// never depend on the processor.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__)
#define VUSK_TARGET_AVX2 __attribute__((target("avx2")))
#else
#define VUSK_TARGET_AVX2
#endif

namespace vusk {

enum class VectorPath { Plain, Avx2 };

// The widest path this processor runs, held to the cap of limitVectorPath.
VectorPath activeVectorPath();

// Holds every filter to paths up to cap (tests run the plain path beside the
// vector one this way) and returns the previous cap.
VectorPath limitVectorPath(VectorPath cap);

}  // namespace vusk
