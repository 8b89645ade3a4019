/*
 * Answers powers of one fixed exponent from a table sampled evenly over (0, 1]. The constructor
 * decides once whether to build it, and an empty table sends every pow call to powf. A
 * process-wide hook decides whether each construction prints a line.
 */
#include "core/PowLut.h"

#include <tbb/parallel_for.h>

#include <cmath>
#include <cstdio>
#include <sstream>

#include "core/RegisteredValue.h"

namespace vusk {

namespace {

// Whole, zero, negative, subnormal and non-finite exponents get no table: 2.2 does, 2.0 does not.
bool tableHelps(float e) { return std::isnormal(e) && e > 0.0f && e != std::nearbyint(e); }

RegisteredValue<PowLutReporting>& reporting() {
    static RegisteredValue<PowLutReporting> value;
    return value;
}

bool reports() {
    // Read once, so the test and the call use the same value.
    const PowLutReporting enabled = reporting().get();
    return enabled && enabled();
}

}  // namespace

bool setPowLutReporting(PowLutReporting enabled) {
    reporting().set(enabled);
    return true;
}

PowLut::PowLut(float exponent, std::uint64_t size, bool interpolate)
    : interpolate_(interpolate), exponent_(exponent), step_(1.0f / static_cast<float>(size)) {
    const bool useTable = size > 0 && tableHelps(exponent);
    if (useTable) {
        table_.resize(size);
        // Entry i stands for base (i + 1) * step_: size 4 samples 0.25, 0.5, 0.75 and 1.
        tbb::parallel_for(std::uint64_t(0), size,
                          [&](std::uint64_t i) { table_[i] = powf(static_cast<float>(i + 1) * step_, exponent_); });
    }
    if (reports()) {
        std::ostringstream line;
        if (useTable)
            line << "Using LUT of size " << size << ' ' << (interpolate ? "" : "W/O interpolation ")
                 << "to calculate pow(x, " << exponent << ")\n";
        else
            line << "Disabled LUT for calculation pow(x, " << exponent << ")\n";
        std::fputs(line.str().c_str(), stdout);
    }
}

float PowLut::pow(float base) const {
    if (table_.empty() || std::isnan(base) || base < step_) return powf(base, exponent_);
    // Recurses once at most, as the reciprocal is not above 1: base 4 gives 1 / pow(0.25).
    if (base > 1.0f) return 1.0f / pow(1.0f / base);
    const float q = base / step_;
    const auto k = static_cast<std::int64_t>(q);  // >= 1 here
    const auto last = static_cast<std::int64_t>(table_.size()) - 1;
    // step is inexact in single precision, so q can reach or pass size for
    // base = 1: such indices yield the last entry.
    if (k - 1 >= last) return table_[static_cast<std::size_t>(last)];
    // With size 4, base 0.6 gives q = 2.4 and k = 2: the result lies 0.4 of the way from table_[1]
    // to table_[2].
    const float lower = table_[static_cast<std::size_t>(k - 1)];
    const float f = q - static_cast<float>(k);
    if (!interpolate_ || f == 0.0f) return lower;
    return lower + (table_[static_cast<std::size_t>(k)] - lower) * f;
}

}  // namespace vusk
