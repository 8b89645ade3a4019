// pow(x, e) for one fixed, non-integral exponent by table lookup over (0, 1],
// with optional linear interpolation. Where a table does not help (integral
// or unusable exponents, arguments below one step) the lookup falls back to
// powf, so a PowLut can always stand in for pow. Immutable after
// construction and read concurrently by pixel loops.
#pragma once

#include <cstdint>
#include <vector>

namespace vusk {

class PowLut {
public:
    // verbose prints to stdout whether the table or powf computes the power.
    PowLut(float exponent, std::uint64_t size, bool interpolate, bool verbose = false);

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
