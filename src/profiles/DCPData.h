// The colour specification of a camera profile: the profile record with its
// matrices and calibration temperatures, and the white point the raw
// development works at.
#pragma once

#include <array>
#include <memory>
#include <string>

namespace vusk {

class DCPData {
public:
    // The camera-profile record as read from a profile file or a DNG.
    struct profile_t {
        std::string name;
        int calibrationIlluminant1 = 0;
        int calibrationIlluminant2 = 0;
        double calibrationTemperature1 = 0.0;
        double calibrationTemperature2 = 0.0;
        // Row-major 3 x 3 matrices from XYZ to camera (colour) and from
        // white-balanced camera to XYZ D50 (forward); zero when absent.
        std::array<double, 9> colorMatrix1{};
        std::array<double, 9> colorMatrix2{};
        std::array<double, 9> forwardMatrix1{};
        std::array<double, 9> forwardMatrix2{};
    };

    // White point of D50 in CIE xy.
    static constexpr double kD50x = 0.3457;
    static constexpr double kD50y = 0.3585;

    explicit DCPData(std::shared_ptr<profile_t> profile) : profile_(std::move(profile)) {}
    // The copy shares the profile record and takes its own white point.
    DCPData(const DCPData&) = default;
    DCPData& operator=(const DCPData&) = default;

    const std::shared_ptr<profile_t>& profile() const { return profile_; }

    double whitePointX() const { return whiteX_; }
    double whitePointY() const { return whiteY_; }
    void setWhitePoint(double x, double y) {
        whiteX_ = x;
        whiteY_ = y;
    }

private:
    std::shared_ptr<profile_t> profile_;
    double whiteX_ = kD50x;
    double whiteY_ = kD50y;
};

}  // namespace vusk
