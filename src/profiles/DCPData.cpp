#include "profiles/DCPData.h"

#include "profiles/DngCameraProfile.h"

namespace vusk {

DCPData::curve_t::curve_t(std::function<float(float)> f) : grfx::curve_ext_t(std::move(f)) {}
std::shared_ptr<DCPData::curve_t> DCPData::curve_t::fromTable(const std::vector<float>&) { return nullptr; }
bool DCPData::curve_t::read(grfx::MemoryReader&) { return false; }
bool DCPData::hue_sat_map_t::isValid() const { return false; }

bool DCPData::profileFromDngCameraProfile(profile_t&, const DngCameraProfile&) { return true; }

DCPData::DCPData(std::shared_ptr<profile_t> p, const dng_vector*) : profile(std::move(p)) {}
DCPData::DCPData(const DCPData& other) = default;
DCPData& DCPData::operator=(const DCPData& other) = default;
void DCPData::setWhiteXY(float, float) {}
dng_xy DCPData::neutralToXY(const dng_vector&) const { return {kD50x, kD50y}; }
dng_matrix DCPData::findXYZtoCamera(const dng_xy&, dng_matrix*, dng_matrix*, dng_matrix*) const { return {}; }
double DCPData::illuminantWeight(double, double, double) { return 1.0; }
std::shared_ptr<DCPData::hue_sat_map_t> DCPData::hueSatMapForWhite(const dng_xy&) const { return nullptr; }
std::shared_ptr<DCPData::hue_sat_map_t> DCPData::interpolateHueSatMap(const std::shared_ptr<hue_sat_map_t>& m1,
                                                                      const std::shared_ptr<hue_sat_map_t>&, double) {
    return m1;
}

std::shared_ptr<DCPData::curve_t> makeExposureToneCurveSampled(float) { return nullptr; }
std::shared_ptr<DCPData::curve_t> makeExposureToneCurve(float) { return nullptr; }
std::shared_ptr<DCPData::curve_t> makeDefaultProfileToneCurve(float) { return nullptr; }
std::shared_ptr<DCPData::curve_t> makeSrgbTransferCurve() { return nullptr; }
float applyContrastSCurve(float y, float) { return y; }
dng_matrix normalizeForwardMatrix(const dng_matrix& f) { return f; }

}  // namespace vusk
