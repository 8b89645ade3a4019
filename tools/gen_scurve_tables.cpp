// Writes the S-curve's forward and inverse tables as C++ source, run by the
// build (the library compiles its output):
//   gen_scurve_tables OUTPUT.cpp
// The floats are printed as hexadecimal literals, so the library carries
// exactly the bits buildSCurveTables gives.
#include <cstdio>
#include <string>
#include <vector>

#include "color/SCurve.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: gen_scurve_tables OUTPUT.cpp\n");
        return 2;
    }
    std::vector<float> pair(2 * vusk::kSCurveTableSize);
    vusk::buildSCurveTables(pair.data());
    const std::string tmp = std::string(argv[1]) + ".tmp";
    FILE* out = std::fopen(tmp.c_str(), "w");
    if (!out) {
        std::perror(tmp.c_str());
        return 1;
    }
    std::fprintf(out,
                 "// Generated at build time by gen_scurve_tables; do not edit.\n"
                 "namespace vusk {\n\n"
                 "extern const float kSCurveTablePair[%zu];\n"
                 "alignas(64) const float kSCurveTablePair[%zu] = {\n",
                 pair.size(), pair.size());
    for (std::size_t i = 0; i < pair.size(); ++i)
        std::fprintf(out, "%a,%c", static_cast<double>(pair[i]), i % 8 == 7 ? '\n' : ' ');
    std::fprintf(out, "\n};\n\n}  // namespace vusk\n");
    if (std::fclose(out) != 0 || std::rename(tmp.c_str(), argv[1]) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
