// Look-up table files written by the tests.
#pragma once

#include <filesystem>
#include <fstream>
#include <functional>

#include "core/Types.h"

namespace vusk::test {

// A 3-D cube file of n points whose entry for (r, g, b) is f(r, g, b).
inline void writeCube(const std::filesystem::path& path, int n,
                      const std::function<PixelRGB<float>(float, float, float)>& f) {
    std::ofstream out(path);
    out.precision(9);
    out << "LUT_3D_SIZE " << n << "\n";
    for (int b = 0; b < n; ++b)
        for (int g = 0; g < n; ++g)
            for (int r = 0; r < n; ++r) {
                const PixelRGB<float> c = f(r / float(n - 1), g / float(n - 1), b / float(n - 1));
                out << c.r << ' ' << c.g << ' ' << c.b << '\n';
            }
}

}  // namespace vusk::test
