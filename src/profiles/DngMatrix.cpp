/*
 * Does the arithmetic on small matrices and vectors of doubles that camera colour data needs:
 * products, sums, inverses and the step between xy chromaticities and XYZ. Values sit in a fixed 4
 * x 4 or 4-entry store beside their size, and the loops run only up to that size. Constructors and
 * the operators on two operands check sizes and throw DngMatrixError; element access checks
 * nothing. The inverse picks between a closed 3 x 3 form, Gauss-Jordan elimination and a
 * pseudo-inverse built from the transpose and the product.
 */
#include "profiles/DngMatrix.h"

#include <algorithm>
#include <cmath>

namespace vusk {

namespace {

void checkSize(std::uint32_t rows, std::uint32_t cols) {
    if (rows > dng_matrix::kMaxSize || cols > dng_matrix::kMaxSize) throw DngMatrixError("matrix larger than 4 x 4");
}

// Below this determinant a 3 x 3 matrix counts as singular.
constexpr double kSingularDeterminant = 1.0e-10;

// Adjugate divided by determinant: t holds the transposed cofactors, so the first row of m times
// the first column of t gives the determinant without extra products.
dng_matrix invert3(const dng_matrix& m) {
    const double a00 = m[0][0], a01 = m[0][1], a02 = m[0][2];
    const double a10 = m[1][0], a11 = m[1][1], a12 = m[1][2];
    const double a20 = m[2][0], a21 = m[2][1], a22 = m[2][2];
    dng_matrix t(3, 3);
    t[0][0] = a11 * a22 - a21 * a12;
    t[0][1] = a21 * a02 - a01 * a22;
    t[0][2] = a01 * a12 - a11 * a02;
    t[1][0] = a20 * a12 - a10 * a22;
    t[1][1] = a00 * a22 - a20 * a02;
    t[1][2] = a10 * a02 - a00 * a12;
    t[2][0] = a10 * a21 - a20 * a11;
    t[2][1] = a20 * a01 - a00 * a21;
    t[2][2] = a00 * a11 - a10 * a01;
    const double det = a00 * t[0][0] + a01 * t[1][0] + a02 * t[2][0];
    // Negated so that a NaN determinant throws too. The limit is absolute: 0.0001 times the
    // identity has determinant 1e-12 and counts as singular.
    if (!(std::fabs(det) >= kSingularDeterminant)) throw DngMatrixError("singular matrix");
    return (1.0 / det) * t;
}

// Gauss-Jordan with partial pivoting, for the 1 x 1, 2 x 2 and 4 x 4 cases.
dng_matrix invertGeneral(const dng_matrix& m) {
    const std::uint32_t n = m.rows();
    dng_matrix a = m;
    dng_matrix inv = dng_matrix::identity(n);
    for (std::uint32_t c = 0; c < n; ++c) {
        // Taking the largest entry left in the column avoids dividing by zero or a tiny number:
        // the rows (0, 1) and (1, 0) must be swapped before column 0 can be cleared.
        std::uint32_t pivot = c;
        for (std::uint32_t r = c + 1; r < n; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
        // Here the limit applies to each single pivot, not to the determinant.
        if (!(std::fabs(a[pivot][c]) >= kSingularDeterminant)) throw DngMatrixError("singular matrix");
        if (pivot != c)
            for (std::uint32_t k = 0; k < n; ++k) {
                std::swap(a[c][k], a[pivot][k]);
                std::swap(inv[c][k], inv[pivot][k]);
            }
        // Copied first, because the loop overwrites a[c][c] when k reaches c; f below is copied
        // for the same reason.
        const double d = a[c][c];
        for (std::uint32_t k = 0; k < n; ++k) {
            a[c][k] /= d;
            inv[c][k] /= d;
        }
        for (std::uint32_t r = 0; r < n; ++r) {
            if (r == c) continue;
            const double f = a[r][c];
            for (std::uint32_t k = 0; k < n; ++k) {
                a[r][k] -= f * a[c][k];
                inv[r][k] -= f * inv[c][k];
            }
        }
    }
    // The row steps that turned a into the identity have turned the identity into the inverse.
    return inv;
}

dng_matrix invertSquare(const dng_matrix& m) {
    if (m.rows() == 3) return invert3(m);
    return invertGeneral(m);
}

}  // namespace

dng_vector::dng_vector(std::uint32_t count) : count_(count) {
    if (count > kMaxCount) throw DngMatrixError("vector longer than 4");
}

dng_vector::dng_vector(double a, double b, double c) : count_(3), data_{a, b, c, 0.0} {}

double dng_vector::maxEntry() const {
    if (count_ == 0) return 0.0;
    return *std::max_element(data_.begin(), data_.begin() + count_);
}

double dng_vector::minEntry() const {
    if (count_ == 0) return 0.0;
    return *std::min_element(data_.begin(), data_.begin() + count_);
}

dng_vector dng_vector::scaledToMax() const {
    dng_vector v = *this;
    const double m = maxEntry();
    // (0.5, 2, 1) becomes (0.25, 1, 0.5). The test avoids a division by zero and a change of sign.
    if (m > 0.0)
        for (std::uint32_t i = 0; i < count_; ++i) v[i] /= m;
    return v;
}

dng_matrix::dng_matrix(std::uint32_t rows, std::uint32_t cols) : rows_(rows), cols_(cols) {
    checkSize(rows, cols);
    // One zero dimension clears both, so a 0 x 3 matrix equals a default one.
    if (rows == 0 || cols == 0) rows_ = cols_ = 0;
}

dng_matrix dng_matrix::fromRows3(const std::array<double, 9>& values) {
    dng_matrix m(3, 3);
    for (std::uint32_t r = 0; r < 3; ++r)
        for (std::uint32_t c = 0; c < 3; ++c) m[r][c] = values[r * 3 + c];
    return m;
}

dng_matrix dng_matrix::identity(std::uint32_t n) {
    dng_matrix m(n, n);
    for (std::uint32_t i = 0; i < n; ++i) m[i][i] = 1.0;
    return m;
}

dng_matrix dng_matrix::diagonal(const dng_vector& v) {
    dng_matrix m(v.count(), v.count());
    for (std::uint32_t i = 0; i < v.count(); ++i) m[i][i] = v[i];
    return m;
}

double dng_matrix::maxEntry() const {
    if (isEmpty()) return 0.0;
    // Starts from an entry rather than 0, so a matrix of negative numbers answers its largest
    // entry.
    double m = data_[0][0];
    for (std::uint32_t r = 0; r < rows_; ++r)
        for (std::uint32_t c = 0; c < cols_; ++c) m = std::max(m, data_[r][c]);
    return m;
}

// Exact comparison without tolerance; a NaN entry makes a matrix unequal even to itself.
bool dng_matrix::operator==(const dng_matrix& other) const {
    if (rows_ != other.rows_ || cols_ != other.cols_) return false;
    for (std::uint32_t r = 0; r < rows_; ++r)
        for (std::uint32_t c = 0; c < cols_; ++c)
            if (data_[r][c] != other.data_[r][c]) return false;
    return true;
}

dng_matrix operator*(const dng_matrix& a, const dng_matrix& b) {
    // Two empty matrices agree in size, so emptiness is refused separately.
    if (a.cols() != b.rows() || a.isEmpty()) throw DngMatrixError("matrix sizes do not match");
    dng_matrix m(a.rows(), b.cols());
    for (std::uint32_t r = 0; r < a.rows(); ++r)
        for (std::uint32_t c = 0; c < b.cols(); ++c) {
            double s = 0.0;
            for (std::uint32_t k = 0; k < a.cols(); ++k) s += a[r][k] * b[k][c];
            m[r][c] = s;
        }
    return m;
}

dng_vector operator*(const dng_matrix& a, const dng_vector& v) {
    if (a.cols() != v.count() || a.isEmpty()) throw DngMatrixError("matrix and vector sizes do not match");
    dng_vector out(a.rows());
    for (std::uint32_t r = 0; r < a.rows(); ++r) {
        double s = 0.0;
        for (std::uint32_t k = 0; k < a.cols(); ++k) s += a[r][k] * v[k];
        out[r] = s;
    }
    return out;
}

dng_matrix operator*(double s, const dng_matrix& a) {
    dng_matrix m = a;
    for (std::uint32_t r = 0; r < a.rows(); ++r)
        for (std::uint32_t c = 0; c < a.cols(); ++c) m[r][c] *= s;
    return m;
}

dng_matrix operator+(const dng_matrix& a, const dng_matrix& b) {
    if (a.rows() != b.rows() || a.cols() != b.cols()) throw DngMatrixError("matrix sizes do not match");
    dng_matrix m = a;
    for (std::uint32_t r = 0; r < a.rows(); ++r)
        for (std::uint32_t c = 0; c < a.cols(); ++c) m[r][c] += b[r][c];
    return m;
}

dng_matrix transpose(const dng_matrix& a) {
    dng_matrix m(a.cols(), a.rows());
    for (std::uint32_t r = 0; r < a.rows(); ++r)
        for (std::uint32_t c = 0; c < a.cols(); ++c) m[c][r] = a[r][c];
    return m;
}

dng_matrix invert(const dng_matrix& a, const dng_matrix& reduction) {
    if (a.isEmpty()) throw DngMatrixError("inverse of an empty matrix");
    // A square matrix ignores the reduction matrix.
    if (a.rows() == a.cols()) return invertSquare(a);
    // For a 4 x 3 matrix and a 3 x 4 reduction the product is 3 x 3, and the result is 3 x 4.
    if (!reduction.isEmpty()) return invertSquare(reduction * a) * reduction;
    const dng_matrix at = transpose(a);
    // The least-squares inverse; it needs independent columns, or the product has no inverse.
    return invertSquare(at * a) * at;
}

dng_vector xyToXYZ(const dng_xy& xy) {
    // Kept inside the spectral triangle, so that Y = 1 always exists.
    double x = std::clamp(xy.x, 0.000001, 0.999999);
    double y = std::clamp(xy.y, 0.000001, 0.999999);
    // Scaling both keeps their ratio and leaves Z at or above 0: (0.8, 0.6) becomes about (0.571,
    // 0.429).
    if (x + y > 0.999999) {
        const double s = 0.999999 / (x + y);
        x *= s;
        y *= s;
    }
    return dng_vector(x / y, 1.0, (1.0 - x - y) / y);
}

dng_xy xyzToXy(const dng_vector& xyz) {
    const double total = xyz[0] + xyz[1] + xyz[2];
    // A sum of zero, below zero or NaN gives no chromaticity, so a fixed one is answered instead.
    if (total > 0.0) return {xyz[0] / total, xyz[1] / total};
    return {0.3457, 0.3585};
}

}  // namespace vusk
