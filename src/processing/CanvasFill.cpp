/*
 * Gives canvas pixels without a source a constant grey, or for raw data still to be developed the
 * camera neutral at the as-shot white, falling back to the grey whenever the profile or its
 * neutral cannot be used.
 */
#include "processing/CanvasFill.h"

#include <cmath>
#include <cstdint>
#include <exception>
#include <memory>

#include "color/TemperatureTint.h"
#include "profiles/DCPData.h"

namespace vusk {

PixelRGB<float> canvasFillColor(const ImageMetadata* metadata) {
    constexpr float kGrey = 0.2f;
    const PixelRGB<float> grey{kGrey, kGrey, kGrey};
    if (!metadata || !metadata->cameraRecord.isRaw || metadata->cameraRecord.isDeveloped) return grey;
    const SarvikExifData& record = metadata->cameraRecord;
    const std::shared_ptr<DCPData> profile = record.cameraProfile();
    if (!profile || !profile->profile) return grey;
    try {
        // A copy: the record's profile may be shared with a development.
        DCPData dcp(*profile);
        float x = 0.0f, y = 0.0f;
        temperatureTintToXy(std::round(record.WBTemperature), std::round(record.WBTint), &x, &y);
        dcp.setWhiteXY(x, y);
        const dng_vector& n = dcp.cameraWhite;
        // Written as a negated comparison so that a NaN green is refused too, along with zero,
        // which would break the division below.
        if (n.count() < 3 || !(n[1] > 0.0)) return grey;
        // Dividing by green keeps the ratios: a neutral of (0.5, 1.0, 0.8) gives (0.1, 0.2, 0.16).
        const auto at = [&](std::uint32_t i) { return static_cast<float>(kGrey * n[i] / n[1]); };
        return {at(0), at(1), at(2)};
    } catch (const std::exception&) {
        // A profile whose matrices cannot be inverted develops nothing either.
        return grey;
    }
}

}  // namespace vusk
