// Counts of the dear pieces of work that caches and keys are there to spare
// (a colour table filled, a curve built, a map or plane computed), kept apart
// from the objects that do them: by the kind of work, the object it was done
// for and, where one object holds several alike, the part of it. A caller
// reads them to see that a run redid such work only when it had to.
//
// Each piece of work is counted once, never per pixel, so one lock for the
// whole process costs nothing that shows. Safe from any thread.
#pragma once

#include <cstdint>

namespace vusk {

enum class Work {
    TableFill,
    CurveBuild,
    Computation,
    PlaneComputation,
    FinalPyramidSmoothing,
};

namespace work_counts {

// Counts one piece of work of kind done for owner (nullptr: for the process
// as a whole). part tells apart alike members of one owner.
void bump(Work kind, const void* owner = nullptr, int part = 0);

// How often bump(kind, owner, part) has been called since owner was last
// forgotten.
std::uint64_t count(Work kind, const void* owner = nullptr, int part = 0);

// Drops every count of owner, so that an object made later at the same
// address starts from none. Owners call it as they go.
void forget(const void* owner);

}  // namespace work_counts

}  // namespace vusk
