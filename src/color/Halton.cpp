#include "color/Halton.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <ctime>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace vusk {

namespace {

constexpr int kPrimeCount = 1600;

// The first 1600 primes, made by the compiler so the table is a constant of
// the binary without a page of literals. A sieve up to the 1600th prime
// (13499) keeps the evaluation within every compiler's constant-step limit.
constexpr int kSieveLimit = 13500;

constexpr std::array<int, kPrimeCount> makePrimeTable() {
    std::array<bool, kSieveLimit> composite{};
    for (int i = 2; i * i < kSieveLimit; ++i)
        if (!composite[i])
            for (int j = i * i; j < kSieveLimit; j += i) composite[j] = true;
    std::array<int, kPrimeCount> primes{};
    int found = 0;
    for (int candidate = 2; candidate < kSieveLimit && found < kPrimeCount; ++candidate)
        if (!composite[candidate]) primes[found++] = candidate;
    return primes;
}

constexpr std::array<int, kPrimeCount> kPrimes = makePrimeTable();
static_assert(kPrimes[0] == 2 && kPrimes[kPrimeCount - 1] == 13499);

// Writes the message to the error stream and throws it.
[[noreturn]] void fatal(const std::string& message) {
    std::cerr << message;
    throw std::invalid_argument(message);
}

// The radical inverse of index in base, digit by digit; scaleStep turns the
// weight of one digit into the next. A negative index has no digits.
template <typename Real, typename Step>
Real radicalInverse(int index, int base, Real firstScale, Step scaleStep) {
    Real scale = firstScale, value = 0;
    for (int digits = index; digits > 0; digits /= base) {
        value = static_cast<Real>(digits % base) * scale + value;
        scale = scaleStep(scale);
    }
    return value;
}

double primeRadicalInverse(int index, int base) {
    const double inverse = 1.0 / base;
    return radicalInverse(index, base, inverse, [inverse](double s) { return inverse * s; });
}

}  // namespace

int prime(int n) {
    if (n == -1) return kPrimeCount;
    if (n == 0) return 1;
    if (n < -1 || n > kPrimeCount) {
        std::ostringstream message;
        message << "\nPRIME - Fatal error!\n  Unexpected input value of n = " << n << "\n";
        fatal(message.str());
    }
    return kPrimes[static_cast<std::size_t>(n - 1)];
}

int sumInts(int n, const int* a) {
    // Unsigned, so the wrap is defined.
    std::uint32_t sum = 0;
    for (int k = 0; k < n; ++k) sum += static_cast<std::uint32_t>(a[k]);
    return static_cast<int>(sum);
}

void haltonPoint(int index, int dimension, float* inverseBases, int* digits, float* out) {
    if (dimension <= 0) return;
    // Every base is looked up before anything is written, so a dimension
    // beyond the table leaves out untouched.
    for (int j = 0; j < dimension; ++j) inverseBases[j] = 1.0f / static_cast<float>(prime(j + 1));
    // Each dimension consumes its own digits; the weight of the next digit
    // starts at 1/b and shrinks by 1/b per digit.
    for (int j = 0; j < dimension; ++j) {
        const int base = prime(j + 1);
        const float step = 1.0f / static_cast<float>(base);
        out[j] = 0.0f;
        for (digits[j] = index; digits[j] > 0; digits[j] /= base) {
            out[j] = static_cast<float>(digits[j] % base) * inverseBases[j] + out[j];
            inverseBases[j] = step * inverseBases[j];
        }
    }
}

double* newHaltonPoint(int index, int dimension) {
    const int m = std::max(dimension, 0);
    for (int j = 0; j < m; ++j) prime(j + 1);
    auto* point = new double[static_cast<std::size_t>(m)]();
    for (int j = 0; j < m; ++j) point[j] = primeRadicalInverse(index, prime(j + 1));
    return point;
}

double* newHaltonPointWithBases(int index, int dimension, const int* bases) {
    const int m = std::max(dimension, 0);
    auto* point = new double[static_cast<std::size_t>(m)]();
    for (int j = 0; j < m; ++j) {
        const int base = bases[j];
        // A base below 2 has no digits to give: the coordinate stays 0.
        if (base < 2) continue;
        point[j] = radicalInverse(index, base, 1.0 / base, [base](double s) { return s / base; });
    }
    return point;
}

double* newHaltonSequence(int first, int last, int dimension) {
    const int m = std::max(dimension, 0);
    for (int j = 0; j < m; ++j) prime(j + 1);
    const std::int64_t count = (first > last ? std::int64_t(first) - last : std::int64_t(last) - first) + 1;
    const int step = first > last ? -1 : 1;
    auto* points = new double[static_cast<std::size_t>(count * m)]();
    for (std::int64_t k = 0; k < count; ++k) {
        const int index = static_cast<int>(first + k * step);
        for (int j = 0; j < m; ++j) points[k * m + j] = primeRadicalInverse(index, prime(j + 1));
    }
    return points;
}

double r8Mod(double x, double y) {
    if (y == 0.0 || y != y) {
        std::ostringstream message;
        message << "\nR8_MOD - Fatal error!\n  R8_MOD ( X, Y ) called with Y = " << y << "\n";
        fatal(message.str());
    }
    // The quotient is truncated to 32 bits; a larger one is held at the
    // limit instead of overflowing the conversion.
    const double q = std::clamp(x / y, -2147483648.0, 2147483647.0);
    const double value = x - static_cast<double>(static_cast<std::int32_t>(q)) * y;
    if (x < 0.0 && value > 0.0) return value - std::abs(y);
    if (x > 0.0 && value < 0.0) return value + std::abs(y);
    return value;
}

int haltonInverse(const double* r, int dimension) {
    for (int j = 0; j < dimension; ++j)
        if (!(r[j] >= 0.0) || r[j] >= 1.0) fatal("\nHALTON_INVERSE - Fatal error\n  0 <= R < 1.0 is required.\n");
    double t = dimension >= 1 ? r[0] : 0.0;
    // Unsigned, so that digits beyond the 31st wrap instead of overflowing.
    std::uint32_t index = 0, weight = 1;
    while (t != 0.0) {
        t = t * 2.0;
        index += static_cast<std::uint32_t>(static_cast<std::int32_t>(t)) * weight;
        weight *= 2u;
        t = r8Mod(t, 1.0);
    }
    return static_cast<int>(index);
}

void printMatrixPart(int rows, int columns, const double* a, int firstRow, int firstColumn, int lastRow,
                     int lastColumn) {
    if (rows <= 0 || columns <= 0) return;
    constexpr int kGroup = 5;
    for (int groupLo = firstColumn; groupLo <= lastColumn; groupLo += kGroup) {
        const int groupHi = std::min({groupLo + kGroup - 1, columns, lastColumn});
        std::cout << "\n  Col:    ";
        for (int j = groupLo; j <= groupHi; ++j) std::cout << std::setw(7) << j - 1 << "       ";
        std::cout << "\n  Row\n\n";
        for (int i = std::max(firstRow, 1); i <= std::min(lastRow, rows); ++i) {
            std::cout << std::setw(5) << i - 1 << ": ";
            for (int j = groupLo; j <= groupHi; ++j)
                std::cout << std::setw(12) << a[(i - 1) + static_cast<std::int64_t>(j - 1) * rows] << "  ";
            std::cout << "\n";
        }
    }
}

void printMatrix(int rows, int columns, const double* a) { printMatrixPart(rows, columns, a, 1, 1, rows, columns); }

void printTimestamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[40];
    if (std::strftime(text, sizeof text, "%d %B %Y %I:%M:%S %p", &local) == 0) text[0] = '\0';
    std::cout << text << "\n";
}

}  // namespace vusk
