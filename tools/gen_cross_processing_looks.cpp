// Writes the ten cross-processing looks of resources/CrossProcessing/ as
// 33 x 33 x 33 ".cube" tables:
//   gen_cross_processing_looks resources/CrossProcessing
//
// Each look is a per-channel curve, the same for every colour: a channel
// value x in 0..1 becomes
//     y = lift + (gain - lift) * s(x^gamma)
// with the contrast curve s(t) = t + k * t * (1 - t) * (2t - 1) (k > 0 steepens
// the middle, k < 0 flattens it; s(0) = 0, s(1) = 1). The table maps every
// grid colour (r, g, b) to (y_r(r), y_g(g), y_b(b)), so greys may take a tint,
// as cross-processed film does.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

struct Curve {
    double lift, gain, gamma, contrast;
};

struct Look {
    const char* file;
    Curve red, green, blue;
};

// The looks, named after the cities the engine's look list gives them.
constexpr Look kLooks[] = {
    {"Tokyo.cube", {0.02, 1.00, 0.95, 0.35}, {0.00, 0.97, 1.00, 0.25}, {0.10, 0.85, 1.10, -0.10}},
    {"Monterey.cube", {0.00, 0.95, 1.10, 0.30}, {0.03, 1.00, 0.92, 0.30}, {0.08, 0.90, 1.00, 0.10}},
    {"Chicago.cube", {0.05, 1.00, 1.05, 0.45}, {0.02, 0.96, 1.00, 0.40}, {0.00, 0.88, 0.95, 0.40}},
    {"Seattle.cube", {0.00, 0.92, 1.05, 0.20}, {0.04, 0.98, 0.98, 0.20}, {0.12, 1.00, 0.90, 0.00}},
    {"Auckland.cube", {0.06, 0.98, 0.90, 0.25}, {0.05, 1.00, 0.95, 0.30}, {0.02, 0.92, 1.05, 0.30}},
    {"Miami.cube", {0.08, 1.00, 0.85, 0.40}, {0.00, 0.95, 1.00, 0.35}, {0.05, 0.98, 1.10, 0.20}},
    {"Geneva.cube", {0.03, 0.94, 1.00, -0.15}, {0.03, 0.96, 1.00, -0.10}, {0.06, 0.96, 0.95, -0.10}},
    {"Memphis.cube", {0.10, 1.00, 0.95, 0.50}, {0.04, 0.93, 1.05, 0.45}, {0.00, 0.80, 1.15, 0.40}},
    {"London.cube", {0.00, 0.90, 1.10, 0.15}, {0.02, 0.94, 1.05, 0.15}, {0.07, 0.97, 0.98, 0.15}},
    {"Dallas.cube", {0.04, 1.00, 0.92, 0.55}, {0.01, 0.90, 1.00, 0.50}, {0.09, 0.85, 1.05, 0.30}},
};

constexpr int kSize = 33;

double apply(const Curve& c, double x) {
    const double t = std::pow(x, c.gamma);
    const double s = t + c.contrast * t * (1.0 - t) * (2.0 * t - 1.0);
    return c.lift + (c.gain - c.lift) * s;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: gen_cross_processing_looks OUTPUT_FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    for (const Look& look : kLooks) {
        const std::string path = folder + "/" + look.file;
        std::ofstream out(path);
        if (!out) {
            std::fprintf(stderr, "gen_cross_processing_looks: cannot write %s\n", path.c_str());
            return 1;
        }
        std::string name(look.file);
        name.resize(name.size() - 5);
        out << "TITLE \"" << name << "\"\n";
        out << "# Made by tools/gen_cross_processing_looks.cpp from per-channel curves.\n";
        out << "LUT_3D_SIZE " << kSize << "\n";
        char row[96];
        // Red fastest, then green, then blue.
        for (int b = 0; b < kSize; ++b)
            for (int g = 0; g < kSize; ++g)
                for (int r = 0; r < kSize; ++r) {
                    const double step = 1.0 / (kSize - 1);
                    std::snprintf(row, sizeof row, "%.6f %.6f %.6f\n", apply(look.red, r * step),
                                  apply(look.green, g * step), apply(look.blue, b * step));
                    out << row;
                }
        if (!out) {
            std::fprintf(stderr, "gen_cross_processing_looks: writing %s failed\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
