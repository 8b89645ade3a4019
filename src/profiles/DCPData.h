// The camera colour model: the colour calibration of one camera profile in
// the DNG sense (two colour matrices for two calibration illuminants, optional
// forward and reduction matrices, hue/saturation maps, a look table, a tone
// curve and a baseline exposure offset), turned for a chosen white point into
// the matrix from camera RGB to linear ProPhoto RGB and the hue/saturation map
// of that white point.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/Export.h"
#include "color/Curve.h"
#include "profiles/DngMatrix.h"

namespace vusk {

struct DngCameraProfile;

class VUSK_API DCPData {
public:
    // A sampled curve over [0, 1] with the extension knee at 0.85.
    struct curve_t : grfx::curve_ext_t {
        explicit curve_t(std::function<float(float)> f);
        // Samples the linear interpolation of a table of n + 1 values at i / n.
        static std::shared_ptr<curve_t> fromTable(const std::vector<float>& table);
        // Reads the 16384 samples in the compact curve form at the reader's
        // position; false (curve unchanged) when the buffer is too short.
        bool read(grfx::MemoryReader& reader);
    };

    // A hue/saturation/value table. The entry of hue h, saturation s and
    // value v is at (v * hueDivisions + h) * satDivisions + s.
    struct hue_sat_map_t {
        struct entry_t {
            // What an entry may hold: a hue shift of at most a half turn
            // either way and scales from 0 to kMaxScale, all finite. Real
            // tables stay well inside (shifts of tens of degrees, scales
            // under 4); beyond, the shifted hue has no sector to convert to.
            static constexpr float kMaxHueShift = 180.0f;
            static constexpr float kMaxScale = 16.0f;

            float hueShift = 0.0f;  // degrees
            float satScale = 1.0f;
            float valScale = 1.0f;

            // NaN is out of bounds: it fails every comparison.
            bool inBounds() const {
                return hueShift >= -kMaxHueShift && hueShift <= kMaxHueShift && satScale >= 0.0f &&
                       satScale <= kMaxScale && valScale >= 0.0f && valScale <= kMaxScale;
            }
        };
        std::uint32_t hueDivisions = 0;
        std::uint32_t satDivisions = 0;
        std::uint32_t valDivisions = 0;
        std::vector<entry_t> deltas;

        // At least one hue, two saturation and one value division, and the
        // entries of all of them, each within its bounds.
        bool isValid() const;
    };

    struct profile_t {
        std::shared_ptr<curve_t> toneCurve;  // with the baseline exposure offset built in
        std::shared_ptr<curve_t> srgbTransferCurve;
        std::shared_ptr<hue_sat_map_t> hueSatMap1;
        std::shared_ptr<hue_sat_map_t> hueSatMap2;
        std::shared_ptr<hue_sat_map_t> lookTable;
        std::shared_ptr<curve_t> hueSatMapEncodeCurve;  // null for linear encoding
        std::shared_ptr<curve_t> hueSatMapDecodeCurve;
        std::shared_ptr<curve_t> lookTableEncodeCurve;  // null for linear encoding
        std::shared_ptr<curve_t> lookTableDecodeCurve;
        double temperature1 = 5000.0;
        double temperature2 = 0.0;
        dng_matrix colorMatrix1;  // XYZ to camera
        dng_matrix colorMatrix2;
        dng_matrix forwardMatrix1;  // camera to XYZ (D50)
        dng_matrix forwardMatrix2;
        dng_matrix reductionMatrix1;
        dng_matrix reductionMatrix2;
        bool hasColorMatrix2 = false;
        float baselineExposureOffset = 0.0f;
        // Filled from a DNG camera profile rather than a packed profile file;
        // the develop tone pass adds its chroma boost only when false.
        bool fromDngProfile = false;
    };

    // White point of D50 in CIE xy.
    static constexpr double kD50x = 0.3457;
    static constexpr double kD50y = 0.3585;

    // Fills the record from a DNG camera profile's tags; false, with the
    // record not to be used, when a forward matrix maps camera white to black.
    static bool profileFromDngCameraProfile(profile_t& out, const DngCameraProfile& dng);
    // Reads a ".dcp" file, a packed profile file or a chunk file into out;
    // false, with out unchanged, for a file that cannot be read, is damaged
    // or holds matrices that cannot be used. A ".dcp" file that cannot be
    // opened throws TiffError.
    static bool loadProfile(profile_t& out, const std::string& path);
    // Writes the chunk file at path and its packed form beside it.
    static bool saveProfile(const profile_t& profile, const std::string& path);

    // The colour model of the profile at the D50 white point; analogBalance
    // (may be null, counting as 1, 1, 1) gives the first three entries.
    explicit DCPData(std::shared_ptr<profile_t> profile, const dng_vector* analogBalance = nullptr);
    // The copy shares the profile and owns a copy of whiteHueSatMap.
    DCPData(const DCPData& other);
    DCPData& operator=(const DCPData& other);

    // Sets the white point: cameraWhite, cameraToProPhoto and whiteHueSatMap.
    // Throws DngMatrixError when a matrix is singular.
    void setWhiteXY(float x, float y);
    // The white point whose camera neutral is the given one.
    dng_xy neutralToXY(const dng_vector& neutral) const;

    // Colour matrix for a white point, with the forward, reduction and
    // calibration matrices of that white point when asked for.
    dng_matrix findXYZtoCamera(const dng_xy& white, dng_matrix* forward = nullptr, dng_matrix* reduction = nullptr,
                               dng_matrix* calibration = nullptr) const;
    // Weight of the first calibration illuminant for a colour temperature.
    static double illuminantWeight(double temperature, double temperature1, double temperature2);
    std::shared_ptr<hue_sat_map_t> hueSatMapForWhite(const dng_xy& white) const;
    static std::shared_ptr<hue_sat_map_t> interpolateHueSatMap(const std::shared_ptr<hue_sat_map_t>& map1,
                                                               const std::shared_ptr<hue_sat_map_t>& map2,
                                                               double weight1);

    dng_vector cameraWhite;
    double temperature1 = 5000.0;
    double temperature2 = 0.0;
    dng_matrix colorMatrix1;
    dng_matrix colorMatrix2;
    dng_matrix forwardMatrix1;
    dng_matrix forwardMatrix2;
    dng_matrix reductionMatrix1;
    dng_matrix reductionMatrix2;
    dng_matrix cameraCalibration1;
    dng_matrix cameraCalibration2;
    dng_matrix analogBalance;
    std::shared_ptr<profile_t> profile;
    dng_matrix cameraToProPhoto;
    std::shared_ptr<hue_sat_map_t> whiteHueSatMap;
};

// The DNG default tone curve after the exposure-tone function for exposure
// (EV), through a 4096-step table.
VUSK_API std::shared_ptr<DCPData::curve_t> makeExposureToneCurveSampled(float exposure);
// The inverse of that composition, evaluated directly: tone-curved values
// back to linear ones. Its straight extension starts at 1, not at the knee.
VUSK_API std::shared_ptr<DCPData::curve_t> makeExposureToneCurve(float exposure);
// Tone curve of a packed profile that has none: the sampled exposure tone
// curve through the contrast S-curve of strength 0.04.
VUSK_API std::shared_ptr<DCPData::curve_t> makeDefaultProfileToneCurve(float exposure);
// The sRGB transfer (gamma-encoding) curve through a 4096-step table.
VUSK_API std::shared_ptr<DCPData::curve_t> makeSrgbTransferCurve();
// S-curve of strength k on [0, 1]; values outside keep their excess.
VUSK_API float applyContrastSCurve(float y, float k);

// Forward-matrix normalisation: rows scaled so that camera (1, 1, 1) maps to
// the D50 white. An empty matrix stays empty.
VUSK_API dng_matrix normalizeForwardMatrix(const dng_matrix& forward);

}  // namespace vusk
