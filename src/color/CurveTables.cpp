#include "color/CurveTables.h"

#include <algorithm>

namespace vusk {

// Computed by gen_curve_tables when the library is built.
extern const float kLibrarySrgbDecodeTable[kCurveSampleValues];
extern const UniformTable kLibrarySrgbEncodeTable;

bool isLibrarySrgbCurve(const cmsToneCurve* curve) {
    // A parametric or segmented curve is evaluated by its formula, not its entries.
    if (!curve || cmsGetToneCurveParametricType(curve) != 0) return false;
    const std::vector<cmsUInt16Number>& own = srgbCurveEntries();
    const cmsUInt16Number* entries = cmsGetToneCurveEstimatedTable(curve);
    return entries && cmsGetToneCurveEstimatedTableEntries(curve) == own.size() &&
           std::equal(own.begin(), own.end(), entries);
}

const float* librarySrgbDecodeTable() { return kLibrarySrgbDecodeTable; }

const UniformTable& librarySrgbEncodeTable() { return kLibrarySrgbEncodeTable; }

}  // namespace vusk
