// The lens-correction data a Fujifilm camera stores in its RAF container:
// distortion, chromatic aberration and vignetting as knots and values, read
// straight from the file and sampled into curves of the image's record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "color/Curve.h"

namespace vusk {

struct SarvikExifData;

// True when the file is a RAF container, whether or not it carries correction
// data; false when it cannot be opened or is no RAF. Each block found replaces
// its curves in record.lensCorrection.embeddedProfile (made on the first
// block); a block that cannot form a curve, or a damaged container, is
// skipped and leaves what was there.
bool readFujifilmLensCorrection(SarvikExifData& record, const std::string& path);

// The piecewise-linear curve through (knots[i], values[i]), from y0 at x = 0
// up to the first knot and flat at the last value beyond the last segment.
// The knots rise and are at least as many as the values.
grfx::curve_t makeKnotCurve(const std::vector<float>& knots, const std::vector<float>& values, float y0);

// Diagnostic: prints the maker-note directory at `offset` of the file (every
// entry's tag and type, the sub-directory of tag 0x2010 and the first byte of
// tag 0x9405) to standard output. False when the file or offset cannot be read.
bool dumpMakerNoteDirectory(const std::string& path, std::uint64_t offset, bool bigEndian);

}  // namespace vusk
