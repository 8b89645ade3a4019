// Elapsed-time reading for the throughput log lines, in CLOCKS_PER_SEC ticks.
// It is a monotonic wall clock: the processor time of clock() adds up the time
// of every worker thread, which made parallel stages look slower the more
// cores they used. Only differences of two readings mean anything.
#pragma once

namespace vusk {

double clockTicks();

}  // namespace vusk
