// Small double-precision matrices and vectors for camera colour data: at most
// 4 x 4, the sizes DNG colour tags use. An empty matrix (no rows) stands for
// an absent tag. Size mismatches, singular inverses and oversized matrices
// throw DngMatrixError.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>

#include "core/Export.h"

namespace vusk {

class VUSK_API DngMatrixError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class VUSK_API dng_vector {
public:
    static constexpr std::uint32_t kMaxCount = 4;

    dng_vector() = default;
    explicit dng_vector(std::uint32_t count);
    dng_vector(double a, double b, double c);

    std::uint32_t count() const { return count_; }
    bool isEmpty() const { return count_ == 0; }
    double& operator[](std::uint32_t i) { return data_[i]; }
    double operator[](std::uint32_t i) const { return data_[i]; }

    double maxEntry() const;
    double minEntry() const;
    // The vector scaled so its largest entry is 1 (unchanged when it is not above 0).
    dng_vector scaledToMax() const;

private:
    std::uint32_t count_ = 0;
    std::array<double, kMaxCount> data_{};
};

class VUSK_API dng_matrix {
public:
    static constexpr std::uint32_t kMaxSize = 4;

    dng_matrix() = default;
    dng_matrix(std::uint32_t rows, std::uint32_t cols);
    // Row-major 3 x 3.
    static dng_matrix fromRows3(const std::array<double, 9>& values);
    static dng_matrix identity(std::uint32_t n);
    static dng_matrix diagonal(const dng_vector& v);

    std::uint32_t rows() const { return rows_; }
    std::uint32_t cols() const { return cols_; }
    bool isEmpty() const { return rows_ == 0 || cols_ == 0; }
    double* operator[](std::uint32_t row) { return data_[row].data(); }
    const double* operator[](std::uint32_t row) const { return data_[row].data(); }

    double maxEntry() const;
    bool operator==(const dng_matrix& other) const;

private:
    std::uint32_t rows_ = 0;
    std::uint32_t cols_ = 0;
    std::array<std::array<double, kMaxSize>, kMaxSize> data_{};
};

VUSK_API dng_matrix operator*(const dng_matrix& a, const dng_matrix& b);
VUSK_API dng_vector operator*(const dng_matrix& a, const dng_vector& v);
VUSK_API dng_matrix operator*(double s, const dng_matrix& a);
VUSK_API dng_matrix operator+(const dng_matrix& a, const dng_matrix& b);
VUSK_API dng_matrix transpose(const dng_matrix& a);
// The inverse of a square matrix; a matrix that is not square gets the
// pseudo-inverse, through the reduction matrix when one is given:
// inverse(reduction * a) * reduction.
VUSK_API dng_matrix invert(const dng_matrix& a, const dng_matrix& reduction = dng_matrix());

// CIE xy and XYZ (Y = 1) of a chromaticity, in double precision.
struct VUSK_API dng_xy {
    double x = 0.0;
    double y = 0.0;
};
VUSK_API dng_vector xyToXYZ(const dng_xy& xy);
VUSK_API dng_xy xyzToXy(const dng_vector& xyz);

}  // namespace vusk
