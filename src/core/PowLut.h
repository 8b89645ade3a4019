// pow(x, e) for one fixed, non-integral exponent by table lookup over (0, 1],
// with optional linear interpolation. Where a table does not help (integral
// or unusable exponents, arguments below one step) the lookup falls back to
// powf, so a PowLut can always stand in for pow. Immutable after
// construction and read concurrently by pixel loops.
#pragma once

#include <cstdint>
#include <vector>

namespace vusk {

// Whether a table, when built, reports on standard output how it computes
// the power. The settings' area registers its switch when the library loads
// (the core area reads no settings); until then tables are silent. Returns
// true so it can initialise a namespace-scope constant.
using PowLutReporting = bool (*)();
bool setPowLutReporting(PowLutReporting reporting);

class PowLut {
public:
    // Reports when the registered switch is on, whoever builds the table.
    PowLut(float exponent, std::uint64_t size, bool interpolate);

    // powf(base, exponent), through the table where it applies; allocation-free.
    float pow(float base) const;

    float exponent() const { return exponent_; }
    std::size_t tableSize() const { return table_.size(); }
    // The table as pow reads it, for loops that read it several lanes at a
    // time: entry i is the power at (i + 1) * step(); empty where pow always
    // calls powf.
    const float* table() const { return table_.data(); }
    float step() const { return step_; }
    bool interpolates() const { return interpolate_; }

private:
    bool interpolate_;
    float exponent_;
    float step_;
    // Entry i holds powf((i + 1) * step, exponent): the value at the right end
    // of the i-th of size equal intervals of [0, 1].
    std::vector<float> table_;
};

}  // namespace vusk
