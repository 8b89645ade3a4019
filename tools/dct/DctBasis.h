// The orthonormal DCT-II basis: entry [k][n] of the N-point table is
// s(k) cos(pi (2n + 1) k / 2N), s(0) = sqrt(1/N), s(k) = sqrt(2/N) above,
// computed in double precision and stored as floats. Shared by the table
// generator and the test that checks the stored tables against it.
#pragma once

#include <cmath>
#include <vector>

namespace vusk::dct {

inline std::vector<float> basis(int n) {
    const double pi = 3.14159265358979323846;
    std::vector<float> table(static_cast<std::size_t>(n) * n);
    for (int k = 0; k < n; ++k)
        for (int i = 0; i < n; ++i) {
            const double s = std::sqrt((k == 0 ? 1.0 : 2.0) / n);
            table[static_cast<std::size_t>(k) * n + i] =
                static_cast<float>(s * std::cos(pi * (2 * i + 1) * k / (2.0 * n)));
        }
    return table;
}

}  // namespace vusk::dct
