// Sampled one-dimensional tone curves.
//
// Pixel loops evaluate tone functions millions of times per image, so a
// function is sampled once into a table and read back with linear
// interpolation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

#include "core/Export.h"

namespace grfx {

// A read position inside a caller's byte buffer. `size` is the length of the
// whole buffer, so a reader can refuse to run past its end.
struct VUSK_API MemoryReader {
    const std::uint8_t* base = nullptr;
    std::size_t offset = 0;
    std::size_t size = 0;
};

struct VUSK_API curve_t {
    // Number of samples of a curve built from a function: 16383 samples over
    // [0, 1] plus one guard entry so interpolation at 1 never reads past the end.
    static constexpr std::size_t kSampleCount = 16384;
    // Spacing of the samples, the single-precision value nearest to 1/16382.
    static constexpr float kSampleStep = 6.1042607e-05f;

    std::vector<float> values;

    // Samples f at i * kSampleStep for i = 0..16382 in parallel; f must be pure.
    // An empty f throws std::bad_function_call.
    // An empty curve without samples, a place for a table still to come;
    // lookup must not be called on it.
    curve_t() = default;
    explicit curve_t(std::function<float(float)> f);
    // A curve over a ready table (at least two entries; the last is the guard).
    explicit curve_t(std::vector<float> table);
    curve_t(const curve_t&) = default;
    curve_t(curve_t&&) noexcept = default;
    curve_t& operator=(const curve_t&) = default;
    curve_t& operator=(curve_t&&) noexcept = default;
    virtual ~curve_t() = default;

    // Writes the compact form: a 16-bit entry count in host byte order, the
    // first entry, then each further entry as its difference from the one before.
    virtual void save(std::FILE* file) const;
    // Refills the existing table (its size is kept) from the compact form at
    // the reader's position: the stored count is read and skipped, then as
    // many entries as the table holds. A buffer too short for the count and
    // the whole table leaves curve and reader unchanged and returns false.
    virtual bool load(MemoryReader& reader);

    // Linear interpolation in the table; below 0 the first segment continues,
    // above 1 the guard entry keeps the curve flat.
    float lookup(float x) const {
        const int m = static_cast<int>(values.size()) - 2;
        const float p = static_cast<float>(m) * x;
        // The float is clamped before the conversion: NaN or huge values would
        // make the integer cast undefined.
        int i = 0;
        if (p > 0.0f) i = p > static_cast<float>(m) ? m : static_cast<int>(p);
        const float f = p - static_cast<float>(i);
        // Written as a step from values[i] rather than (1 - f) * a + f * b:
        // the same line, but far above 1 the fraction is huge and the two-product
        // form cancels catastrophically, while here the guard entry makes the
        // step exactly zero.
        return values[i] + f * (values[i + 1] - values[i]);
    }
};

// A curve whose part above the knee is the straight line from the value at the
// knee to the value at 1, continued without clamping past 1.
struct VUSK_API curve_ext_t : curve_t {
    static constexpr float kDefaultKnee = 0.85f;

    float knee = kDefaultKnee;
    float kneeValue = 0.0f;
    float endValue = 0.0f;

    explicit curve_ext_t(std::function<float(float)> f);
    explicit curve_ext_t(std::vector<float> table);

    bool load(MemoryReader& reader) override;

    // Recomputes the cached values at the knee and at 1.
    void updateExtension() {
        kneeValue = lookup(knee);
        endValue = lookup(1.0f);
    }

    float evaluate(float x) const {
        if (x > knee) return ((endValue - kneeValue) * (x - knee)) / (1.0f - knee) + kneeValue;
        return lookup(x);
    }
};

}  // namespace grfx
