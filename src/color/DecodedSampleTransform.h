// The conversion of decoded 16-bit RGB samples (three per pixel, as
// ImageMagick hands them out) into float pixels between two ICC profiles,
// made once and then applied to any number of pixel runs, from several
// threads at once.
//
// When both profiles are matrix-and-curve RGB profiles, it runs on tables:
// each input curve read by sample value, one 3x3 matrix, each output curve
// interpolated, the result clamped to [0, 1]. The tables are checked when
// made against Little CMS's own float answer on a set of probe colours;
// any other pair of profiles, or tables that miss the check, go through a
// Little CMS 16-bit transform as before, whose samples become floats by
// x / 65535.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/ImageData.h"

namespace vusk {

class DecodedSampleTransform {
public:
    // Invalid ("Can't create transform!" or "Unsupported imageDataType" on the
    // standard error stream, as createCmsTransform) when no conversion can be
    // built. Only the three-sample layouts are accepted by the callers.
    DecodedSampleTransform(const void* inProfile, std::size_t inSize, const void* outProfile, std::size_t outSize,
                           ImageDataType layout);
    ~DecodedSampleTransform();
    DecodedSampleTransform(const DecodedSampleTransform&) = delete;
    DecodedSampleTransform& operator=(const DecodedSampleTransform&) = delete;

    // Whether an RGB pair gets tables that pass the probe check against Little
    // CMS. Between two of the profiles the library carries the check is known
    // to pass and is not run again; this runs it, for the tests that hold
    // every such pair to it.
    static bool tablesPassProbeCheck(const void* inProfile, std::size_t inSize, const void* outProfile,
                                     std::size_t outSize);

    bool valid() const { return tables_ || cms_; }
    bool usesTables() const { return tables_ != nullptr; }

    // n consecutive pixels, 3n samples in and 3n floats out, on the calling
    // thread; split an image into bands to convert it in parallel.
    void convert(const std::uint16_t* src, float* dst, std::size_t n) const;

    struct Tables;  // opaque: defined where they are built

private:
    std::unique_ptr<Tables> tables_;
    void* cms_ = nullptr;  // the Little CMS 16-bit transform when there are no tables
};

}  // namespace vusk
