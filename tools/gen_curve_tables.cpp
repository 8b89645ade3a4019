// Writes the tables of the library's own sRGB tone curve as C++ source, run
// by the build (the library compiles its output):
//   gen_curve_tables OUTPUT.cpp
// The floats are printed as hexadecimal literals, so the library carries
// exactly the bits fillDecodeTable and fillEncodeTable give.
#include <cstdio>
#include <string>
#include <vector>

#include "color/CurveTables.h"

namespace {

void writeFloats(FILE* out, const float* values, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        std::fprintf(out, "%a,%c", static_cast<double>(values[i]), i % 8 == 7 ? '\n' : ' ');
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: gen_curve_tables OUTPUT.cpp\n");
        return 2;
    }
    const std::vector<cmsUInt16Number> entries = vusk::srgbCurveEntries();
    cmsToneCurve* curve =
        cmsBuildTabulatedToneCurve16(nullptr, static_cast<cmsUInt32Number>(entries.size()), entries.data());
    if (!curve) {
        std::fprintf(stderr, "gen_curve_tables: cannot build the sRGB curve\n");
        return 1;
    }
    std::vector<float> decode(vusk::kCurveSampleValues);
    vusk::fillDecodeTable(curve, decode.data());
    static vusk::UniformTable encode;
    vusk::fillEncodeTable(curve, encode);
    cmsFreeToneCurve(curve);

    const std::string tmp = std::string(argv[1]) + ".tmp";
    FILE* out = std::fopen(tmp.c_str(), "w");
    if (!out) {
        std::perror(tmp.c_str());
        return 1;
    }
    std::fprintf(out,
                 "// Generated at build time by gen_curve_tables; do not edit.\n"
                 "#include \"color/CurveTables.h\"\n\n"
                 "namespace vusk {\n\n"
                 "extern const float kLibrarySrgbDecodeTable[kCurveSampleValues];\n"
                 "alignas(64) const float kLibrarySrgbDecodeTable[kCurveSampleValues] = {\n");
    writeFloats(out, decode.data(), decode.size());
    std::fprintf(out,
                 "\n};\n\nextern const UniformTable kLibrarySrgbEncodeTable;\n"
                 "const UniformTable kLibrarySrgbEncodeTable = {{\n");
    writeFloats(out, encode.pairs, sizeof encode.pairs / sizeof encode.pairs[0]);
    std::fprintf(out, "\n}};\n\n}  // namespace vusk\n");
    if (std::fclose(out) != 0 || std::rename(tmp.c_str(), argv[1]) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
